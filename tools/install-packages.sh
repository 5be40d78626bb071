#!/bin/sh
# Installs the Debian packages named on the command line that are not installed yet: with apt-get as root,
# otherwise through sudo, which is enough for a user whom sudo lets run apt-get. Does nothing, and asks for
# nothing, when all of them are there. Prints a short progress summary; apt's own output goes to a log that
# is shown when it fails.
#
# An argument @NAME stands for the list packaging/packages/NAME.txt: one package a line, first word, with
# its reason after it; a line @OTHER takes in that list too. With --list first, prints the packages the
# arguments come to, one a line, and installs nothing.
#
# Usage: tools/install-packages.sh [--list] PACKAGE|@LIST...
set -eu

lists=$(cd -- "$(dirname -- "$0")/../packaging/packages" && pwd)
only_list=false
if [ "${1:-}" = --list ]; then only_list=true; shift; fi

# expand ARG...: the packages, each once, in the order first named; seen lists are in $taken.
taken=" "
expand() {
  for arg in "$@"; do
    case $arg in
      @*)
        name=${arg#@}
        if [ ! -f "$lists/$name.txt" ]; then
          echo "install-packages: no package list $name; the lists: $(cd "$lists" && ls ./*.txt | sed 's|^\./||; s|\.txt$||' | tr '\n' ' ')" >&2
          return 1
        fi
        case $taken in *" $arg "*) continue ;; esac
        taken="$taken$arg "
        # shellcheck disable=SC2046
        expand $(sed -n 's/^\([^#[:space:]][^[:space:]]*\).*/\1/p' "$lists/$name.txt") || return 1
        ;;
      *)
        case $taken in *" $arg "*) continue ;; esac
        taken="$taken$arg "
        echo "$arg"
        ;;
    esac
  done
}
# A subshell could not report a missing list through set -e, so the list goes through a file.
wanted=$(mktemp "${TMPDIR:-/tmp}/brambit-packages.XXXXXX")
trap 'rm -f "$wanted"' EXIT
expand "$@" >"$wanted" || exit 2
if $only_list; then
  cat "$wanted"
  exit 0
fi

missing=""
while read -r p; do
  # Installed and not half-configured, whatever is wanted of it: a package on hold is as installed as any.
  dpkg-query -W -f='${db:Status-Eflag} ${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx "ok installed" ||
    missing="$missing $p"
done <"$wanted"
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
  if ! answer=$(sudo -n -l apt-get 2>&1 >/dev/null); then
    if [ ! -t 0 ]; then
      case $answer in
        *"password is required"*)
          # Nobody can answer a password prompt without a terminal; only a sudo rule that needs none would do.
          echo "install-packages: packages are missing, and sudo would ask $(id -un) for a password, which" \
            "cannot be typed here without a terminal; in a terminal, run:" >&2
          echo "    sudo $install_line" >&2
          exit 1
          ;;
      esac
      refuse "packages are missing and sudo does not let $(id -un) run apt-get"
    fi
    sudo -l apt-get >/dev/null || refuse "packages are missing and sudo does not let $(id -un) run apt-get"
  fi
  sudo=sudo
fi

log=$(mktemp "${TMPDIR:-/tmp}/brambit-apt.XXXXXX")
echo "install-packages: installing $missing (apt's output: $log)"
# A fresh system has no package lists yet, and old ones may name versions that are gone.
# Another apt-get (another build on the same machine) may hold the lists' lock, which apt's lock timeout
# does not cover: it is waited for, as the timeout waits for dpkg's.
tries=0
while ! $sudo apt-get -o DPkg::Lock::Timeout=300 update >"$log" 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -lt 300 ] && grep -q "Could not get lock /var/lib/apt/lists/lock" "$log"; then
    sleep 1
    continue
  fi
  tail -n 20 "$log"
  echo "install-packages: apt-get update failed; the whole output is in $log" >&2
  exit 1
done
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
