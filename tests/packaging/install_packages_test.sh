#!/bin/sh
# tools/install-packages.sh against a package database of its own (dpkg-query reads DPKG_ADMINDIR): which
# packages it takes for installed, and that it leaves apt alone when nothing is missing. apt-get and sudo
# are stand-ins on PATH that only note how they were called, so nothing is installed.
# Usage: install_packages_test.sh
set -u

source_dir=$(cd -- "$(dirname -- "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/brambit-install-packages-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$tmp/admin/updates" "$tmp/bin"
# name, then its Status line as dpkg writes it.
while read -r name status; do
  printf 'Package: %s\nStatus: %s\nMaintainer: nobody <nobody@example.org>\nVersion: 1.0\nArchitecture: all\nDescription: stand-in\n\n' \
    "$name" "$status" >>"$tmp/admin/status"
done <<'EOF'
plain install ok installed
held hold ok installed
unpacked install ok unpacked
broken install reinstreq installed
removed deinstall ok config-files
purging purge ok installed
EOF
cat >"$tmp/bin/apt-get" <<EOF
#!/bin/sh
echo "apt-get \$*" >>"$tmp/apt.calls"
case " \$* " in *" update "*) exit 0 ;; esac
exit 1
EOF
# Lets the caller run apt-get, as a rule in sudoers would.
cat >"$tmp/bin/sudo" <<'EOF'
#!/bin/sh
case $1 in -*) exit 0 ;; esac
exec "$@"
EOF
chmod +x "$tmp/bin/apt-get" "$tmp/bin/sudo"

failures=0
# PACKAGES, then what apt-get is asked to install ("-" for no call at all).
while read -r expected packages; do
  rm -f "$tmp/apt.calls"
  # shellcheck disable=SC2086
  DPKG_ADMINDIR=$tmp/admin PATH=$tmp/bin:$PATH TMPDIR=$tmp "$source_dir/tools/install-packages.sh" $packages \
    >"$tmp/out" 2>&1
  status=$?
  if [ "$expected" = - ]; then
    if [ "$status" -ne 0 ] || [ -e "$tmp/apt.calls" ] || [ -s "$tmp/out" ]; then
      cat "$tmp/out" "$tmp/apt.calls" 2>/dev/null
      echo "FAIL: '$packages' are all installed, yet the script exited $status or called apt-get"
      failures=$((failures + 1))
    fi
  else
    wanted=$(echo "$expected" | tr , ' ')
    if [ "$status" -eq 0 ] || ! grep -qx "apt-get .* install --no-install-recommends $wanted" "$tmp/apt.calls" 2>/dev/null; then
      cat "$tmp/out" "$tmp/apt.calls" 2>/dev/null
      echo "FAIL: for '$packages' apt-get was not asked to install exactly '$wanted' (status $status)"
      failures=$((failures + 1))
    fi
  fi
done <<'EOF'
- plain
- held
- plain held purging
unknown plain unknown
unpacked unpacked held
broken,removed broken plain removed
EOF

# The lists: one taken in by another comes once, each package once, and a list that is not there is named.
DPKG_ADMINDIR=$tmp/admin "$source_dir/tools/install-packages.sh" --list @test @play >"$tmp/test.list" 2>"$tmp/out" ||
  { cat "$tmp/out"; echo "FAIL: --list @test @play failed"; failures=$((failures + 1)); }
for p in $(sed -n 's/^\([^#@[:space:]][^[:space:]]*\).*/\1/p' "$source_dir/packaging/packages/play.txt"); do
  [ "$(grep -cx -- "$p" "$tmp/test.list")" = 1 ] ||
    { echo "FAIL: $p of the play list is not in the test list exactly once"; failures=$((failures + 1)); }
done
grep -q '@\|#' "$tmp/test.list" && { echo "FAIL: the test list holds a list name or a comment"; failures=$((failures + 1)); }
if "$source_dir/tools/install-packages.sh" --list @play @missing >"$tmp/out" 2>&1 || ! grep -q "no package list missing" "$tmp/out"; then
  cat "$tmp/out"
  echo "FAIL: a list that is not there was not named"
  failures=$((failures + 1))
fi

# A plain user without a terminal whom sudo would ask for a password is told so, with the command to type.
mkdir "$tmp/user"
cat >"$tmp/user/id" <<'EOF2'
#!/bin/sh
case $* in -u) echo 1000 ;; -un) echo player ;; *) exit 1 ;; esac
EOF2
cat >"$tmp/user/sudo" <<'EOF2'
#!/bin/sh
echo "sudo: a password is required" >&2
exit 1
EOF2
chmod +x "$tmp/user/id" "$tmp/user/sudo"
rm -f "$tmp/apt.calls"
DPKG_ADMINDIR=$tmp/admin PATH=$tmp/user:$tmp/bin:$PATH TMPDIR=$tmp "$source_dir/tools/install-packages.sh" unknown plain \
  </dev/null >"$tmp/out" 2>&1
status=$?
if [ "$status" -eq 0 ] || ! grep -q "sudo would ask player for a password, which cannot be typed here without a terminal" "$tmp/out" ||
   ! grep -qx "    sudo apt-get install --no-install-recommends unknown" "$tmp/out" || [ -e "$tmp/apt.calls" ]; then
  cat "$tmp/out"
  echo "FAIL: with sudo asking for a password and no terminal, status $status and not that message"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "install-packages test passed"
