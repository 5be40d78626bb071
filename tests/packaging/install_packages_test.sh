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

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "install-packages test passed"
