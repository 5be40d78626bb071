#!/bin/sh
# Installs the Debian packages named on the command line that are not installed yet: with apt-get as root,
# otherwise through sudo, which is enough for a user whom sudo lets run apt-get. Does nothing, and asks for
# nothing, when all of them are there. Prints a short progress summary; apt's own output goes to a log that
# is shown when it fails.
set -eu

missing=""
for p in "$@"; do
  # Installed and not half-configured, whatever is wanted of it: a package on hold is as installed as any.
  dpkg-query -W -f='${db:Status-Eflag} ${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx "ok installed" ||
    missing="$missing $p"
done
[ -n "$missing" ] || exit 0
missing=${missing# }
install_line="apt-get install --no-install-recommends $missing"

refuse() {
  echo "install-packages: $1, so an administrator has to install them first:" >&2
  echo "    $install_line" >&2
  exit 1
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || refuse "packages are missing and sudo is not installed"
  # Without a terminal nobody can answer a password prompt, so only a rule that needs none will do.
  if ! sudo -n -l apt-get >/dev/null 2>&1; then
    { [ -t 0 ] && sudo -l apt-get >/dev/null; } || refuse "packages are missing and sudo did not let $(id -un) run apt-get"
  fi
  sudo=sudo
fi

log=$(mktemp "${TMPDIR:-/tmp}/brambit-apt.XXXXXX")
echo "install-packages: installing $missing (apt's output: $log)"
# A fresh system has no package lists yet, and old ones may name versions that are gone.
if ! $sudo apt-get -o DPkg::Lock::Timeout=300 update >"$log" 2>&1; then
  tail -n 20 "$log"
  echo "install-packages: apt-get update failed; the whole output is in $log" >&2
  exit 1
fi
frontend=""
[ -n "$sudo" ] || frontend="env DEBIAN_FRONTEND=noninteractive"
# apt reports its progress on the status channel (APT::Status-Fd), here standard output, mixed with its
# other output: awk prints the progress a quarter at a time and sends the rest to the log. The last line
# carries apt's exit status.
{
  # shellcheck disable=SC2086
  $sudo $frontend apt-get -y -o DPkg::Lock::Timeout=300 -o APT::Status-Fd=1 install --no-install-recommends \
    $missing 2>&1 && echo "apt-status:0" || echo "apt-status:$?"
} | awk -v logfile="$log" '
  # One line a phase, "  download: 0% 25% ... done", closed when the next phase starts.
  function show(phase, percent) {
    if (phase != open) {
      if (open != "") printf " done\n"
      printf "  %s:", phase
      open = phase
    }
    while (percent >= next_step[phase] && next_step[phase] <= 100) {
      printf " %d%%", next_step[phase]
      next_step[phase] += 25
    }
    fflush()
  }
  # The percentage is the first number after the item, whose name may hold a colon (libc6:amd64).
  function percent(  i) {
    for (i = 3; i <= NF; i++) if ($i ~ /^[0-9.]+$/) return $i + 0
    return 0
  }
  BEGIN { FS = ":"; open = "" }
  /^dlstatus:/ { show("download", percent()); next }
  /^pmstatus:/ { show("install", percent()); next }
  /^apt-status:/ { status = $2; next }
  { print >>logfile }
  END {
    if (open != "" && status == 0) printf " done\n"
    if (open != "" && status != 0) printf " failed\n"
    exit status
  }' || {
  tail -n 20 "$log"
  echo "install-packages: apt-get install failed; the whole output is in $log" >&2
  exit 1
}
rm -f "$log"
