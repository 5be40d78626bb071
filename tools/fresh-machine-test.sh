#!/usr/bin/env bash
# Runs a newcomer's commands on throw-away fresh Debian systems: each case unpacks its own minimal system
# (mmdebstrap --variant=minbase, from this machine's apt sources) and runs there the README's own first
# lines, read from README.md as they stand: the line that installs git and make (as root, or through sudo),
# the clone, whose address git is told to take from a bundle of the committed HEAD, then what a newcomer would. The game's window has to appear in
# an Xvfb of the case's own outside the system, which a client inside reaches through the server's abstract
# socket (the same network), so no folder of this machine is bound in. The clone lands in a folder whose path
# has a space, as a home folder's may. Prints one line per case.
#
#   root        make play as root, then a second make play (quiet, quick), then the game with DISPLAY unset
#               and with no sound device
#   parallel    make -j4 play, then the README's plain CMake configure and build, then make package
#   user        the README's sudo rule and its line for a sudo user, the clone and make play as that user;
#               then make play as a user whom sudo would ask for a password, and one without sudo (refused)
#   test        make test
#
# Usage: tools/fresh-machine-test.sh [CASE...]   (default: all four, in parallel; needs root, mmdebstrap,
# Xvfb, xdotool and python3: `make fresh-machine-test` installs them). JOBS: compile jobs in all, shared out
# among the cases (default: the processors); FRESH_KEEP_LOGS: a folder to copy each case's logs to.
set -euo pipefail

repo=$(cd -P -- "$(dirname -- "$0")/.." && pwd -P)
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(root parallel user test)
jobs=$(( ${JOBS:-$(nproc)} / ${#cases[@]} ))
[ "$jobs" -ge 1 ] || jobs=1
# Where the clone goes in a home folder: a path with a space, which every script and make target has to take.
clone="My Games/brambit"
# How long a first build may take to show its window, and how long the test run may take (seconds).
first_window_limit=900
test_limit=900

[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-test: needs root (to make the systems and enter them)"; exit 1; }
for tool in mmdebstrap Xvfb xdotool python3 unshare git; do
  command -v "$tool" >/dev/null 2>&1 || { echo "fresh-machine-test: $tool is missing (make fresh-machine-test installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/brambit-fresh.XXXXXX")
case_pids=()

# Everything mounted for the systems is mounted inside private mount namespaces (unshare --mount), so it
# goes away with the last process in them; nothing is deleted while /proc/mounts still shows anything under
# the work folder, because a bind mount of this machine's folders would be deleted with it.
mounts_under() {
  awk -v top="$work" '$2 == top || index($2, top "/") == 1 { print $2 }' /proc/mounts
}
cleanup() {
  local status=$? pid left
  trap - EXIT INT TERM HUP
  for pid in "${case_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${case_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  left=$(mounts_under)
  if [ -n "$left" ]; then
    # Deepest first.
    printf '%s\n' "$left" | sort -r | while read -r mount; do umount "$mount" 2>/dev/null || umount -l "$mount" || true; done
    left=$(mounts_under)
  fi
  if [ -n "$left" ]; then
    echo "fresh-machine-test: still mounted, so $work is left in place:"
    printf '  %s\n' "$left"
    exit 1
  fi
  rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

log() { echo "fresh-machine-test: $*"; }

# The sources this machine's apt uses, in either format; mmdebstrap copies them into the system.
sources=()
[ -n "$(grep -v '^\s*\(#\|$\)' /etc/apt/sources.list 2>/dev/null || true)" ] && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { log "this machine has no apt sources"; exit 1; }
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")

git -C "$repo" bundle create "$work/brambit.bundle" HEAD 2>"$work/bundle.log" ||
  { cat "$work/bundle.log"; log "git bundle failed"; exit 1; }

# readme_line WHAT PATTERN: the README's first command line (indented by four) that begins with PATTERN.
readme_line() {
  local line
  line=$(sed -n "s|^    \($2\)|\1|p" "$repo/README.md" | head -n 1)
  [ -n "$line" ] || { log "README.md has no line for $1 (one beginning '$2')"; exit 1; }
  printf '%s\n' "$line"
}
root_line=$(readme_line "root's git and make" 'apt-get ')
sudo_line=$(readme_line "a sudo user's git and make" 'sudo apt-get ')
sudoers_line=$(readme_line "the sudo rule" '.*/etc/sudoers\.d/')
clone_line=$(readme_line "the clone" 'git clone ')
play_line=$(readme_line "make play" 'make play')
test_line=$(readme_line "make test" 'make test')
package_line=$(readme_line "the Debian package" 'make package')
clone_url=$(printf '%s\n' "$clone_line" | sed -n 's/^git clone \([^ ]*\).*/\1/p')
export root_line sudo_line sudoers_line clone_line play_line test_line package_line

# Every package the cases install, from the lists in packaging/packages/, is downloaded once while the base
# system is made; each case gets hard links to the files in its own apt cache, so the cases neither download
# the same files four times nor share one cache (and its lock) while they run.
packages=$("$repo/tools/install-packages.sh" --list @test @package | tr '\n' ' ')
start=$SECONDS
mkdir "$work/debs" "$work/tmp"
# The system is left as mmdebstrap makes it, its package lists included, but for the downloaded packages
# and git's rule that takes the README's address from the bundle.
if ! TMPDIR=$work/tmp unshare --mount -- mmdebstrap --variant=minbase \
    --customize-hook="chroot \"\$1\" apt-get update -q" \
    --customize-hook="chroot \"\$1\" apt-get install -y -q --download-only --no-install-recommends sudo git make $packages" \
    --customize-hook="sync-out /var/cache/apt/archives \"$work/debs\"" \
    --customize-hook="chroot \"\$1\" apt-get clean" \
    --customize-hook="chroot \"\$1\" sh -c 'rm -rf /var/lib/apt/lists/*'" \
    --customize-hook="printf '[url \"/srv/brambit.bundle\"]\\n\\tinsteadOf = %s\\n[advice]\\n\\tdetachedHead = false\\n' '$clone_url' >\"\$1/etc/gitconfig\"" \
    "$suite" "$work/base.tar" "${sources[@]}" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 30 "$work/mmdebstrap.log"
  log "mmdebstrap failed"
  exit 1
fi
log "base system and $(find "$work/debs" -name '*.deb' | wc -l) packages downloaded in $((SECONDS - start)) s"

# in_system ROOT USER COMMAND...: runs COMMAND in the system at ROOT as USER, with its own /proc, a /dev of
# its own with only the usual character devices (no sound card, no graphics card), in a PID namespace that
# ends every process left behind. The environment is what a fresh login has, plus the display, the number
# of compile jobs and the sound driver of the case.
in_system() {
  local root=$1 user=$2
  shift 2
  unshare --mount --pid --fork --kill-child -- bash -c '
    set -e
    root=$1; user=$2; shift 2
    mount -t proc proc "$root/proc"
    mount -t tmpfs -o mode=755,nosuid dev "$root/dev"
    mknod -m 666 "$root/dev/null" c 1 3; mknod -m 666 "$root/dev/zero" c 1 5; mknod -m 666 "$root/dev/full" c 1 7
    mknod -m 666 "$root/dev/random" c 1 8; mknod -m 666 "$root/dev/urandom" c 1 9; mknod -m 666 "$root/dev/tty" c 5 0
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=666 devpts "$root/dev/pts"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    ln -s /proc/self/fd "$root/dev/fd"
    home=/root
    [ "$user" = root ] || home=/home/$user
    exec chroot "$root" runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh \
      PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin TERM=dumb LANG=C.UTF-8 sh -c '\''cd "$HOME" && exec "$@"'\'' sh "$@"
  ' in_system "$root" "$user" "$@"
}

# The harness starts COMMAND through bash, which takes in_system from the environment.
export -f in_system

# play ROOT USER LIMIT LOG COMMAND...: runs COMMAND in the system and waits up to LIMIT seconds for the
# game's window (tests/lib/harness.py); then presses Esc in it and waits for the command to end. Sets play_status
# (the command's exit status, or "no window") and play_seconds (start to window).
play() {
  local root=$1 user=$2 limit=$3 out=$4
  shift 4
  : >"$out"
  python3 "$repo/tests/lib/harness.py" play --display "$display" --window-timeout "$limit" --log "$out" -- \
    bash -c 'in_system "$@"' in_system "$root" "$user" env DISPLAY="$display" SDL_AUDIODRIVER=dummy JOBS="$jobs" CLONE="$clone" "$@" \
    >"$out.harness" 2>>"$out" &
  step_pid=$!
  play_status=0
  wait "$step_pid" || play_status=$?
  play_seconds=$(sed -n 's/^window after \([0-9.]*\) s$/\1/p' "$out.harness")
  [ -n "$play_seconds" ] || { play_seconds=$limit; play_status="no window (status $play_status)"; }
}

# run ROOT USER LIMIT LOG COMMAND...: runs COMMAND in the system for at most LIMIT seconds; sets run_status.
run() {
  local root=$1 user=$2 limit=$3 out=$4 pid
  shift 4
  in_system "$root" "$user" env DISPLAY="$display" SDL_AUDIODRIVER=dummy JOBS="$jobs" CLONE="$clone" timeout "$limit" "$@" >"$out" 2>&1 &
  pid=$!
  step_pid=$pid
  run_status=0
  wait "$pid" || run_status=$?
}

# The checks of each case append to its report; the first failure ends the case.
ok() { report+=("$*"); }
failed() {
  report+=("FAILED: $*")
  finish 1
}
finish() {
  echo "$1 ${report[*]}" >"$dir/result"
  exit "$1"
}

case_root() {
  play "$root" root "$first_window_limit" "$dir/play.log" sh -c "cd \"\$CLONE\" && $play_line"
  [ "$play_status" = 0 ] || failed "make play: $play_status after ${play_seconds} s (see play.log)"
  ok "make play: window after ${play_seconds} s, status 0;"
  play "$root" root 60 "$dir/again.log" sh -c "cd \"\$CLONE\" && $play_line"
  [ "$play_status" = 0 ] || failed "second make play: $play_status"
  ok "again: window after ${play_seconds} s, $(wc -l <"$dir/again.log") lines;"
  [ "$(wc -l <"$dir/again.log")" -le 10 ] || failed "the second make play printed more than ten lines"
  awk -v s="$play_seconds" 'BEGIN { exit !(s <= 5) }' || failed "the second make play took more than 5 s to the window"
  # The failure has to come within 2 seconds; timeout's status 124 would say it did not.
  run "$root" root 2 "$dir/nodisplay.log" sh -c 'cd "$CLONE/assets" && exec env -u DISPLAY ../build/brambit'
  [ "$run_status" = 1 ] && [ "$(wc -l <"$dir/nodisplay.log")" = 1 ] && grep -q "no X or Wayland display" "$dir/nodisplay.log" ||
    failed "without DISPLAY: status $run_status, $(head -c 300 "$dir/nodisplay.log")"
  ok "no display: status 1, one line;"
  run "$root" root 10 "$dir/nosound.log" sh -c 'cd "$CLONE/assets" && exec env -u SDL_AUDIODRIVER ../build/brambit'
  [ "$run_status" = 1 ] && [ "$(wc -l <"$dir/nosound.log")" = 1 ] && grep -q "no sound device" "$dir/nosound.log" ||
    failed "without a sound device: status $run_status, $(head -c 300 "$dir/nosound.log")"
  ok "no sound device: status 1, one line"
}

case_parallel() {
  play "$root" root "$first_window_limit" "$dir/play.log" sh -c 'cd "$CLONE" && make -j4 play'
  [ "$play_status" = 0 ] || failed "make -j4 play: $play_status after ${play_seconds} s (see play.log)"
  ok "make -j4 play: window after ${play_seconds} s, status 0;"
  run "$root" root 600 "$dir/cmake.log" sh -c \
    'cd "$CLONE" && cmake -S . -B build-plain -DCMAKE_INSTALL_PREFIX=/usr && cmake --build build-plain -j "$JOBS"'
  [ "$run_status" = 0 ] && [ -x "$root/root/$clone/build-plain/brambit" ] && [ ! -e "$root/root/$clone/build-plain/tests" ] ||
    failed "the plain CMake configure and build: status $run_status (see cmake.log)"
  ok "plain cmake -S . -B build: builds the game without the tests;"
  run "$root" root 600 "$dir/package.log" sh -c "cd \"\$CLONE\" && $package_line"
  # shellcheck disable=SC2144
  [ "$run_status" = 0 ] && [ -f "$root/root/$clone/build/"brambit_*.deb ] ||
    failed "make package: status $run_status (see package.log)"
  ok "make package: $(basename "$root/root/$clone/build/"brambit_*.deb)"
}

case_user() {
  # An administrator's set-up: sudo, the README's rule for it, a user in the sudo group and one outside it.
  run "$root" root 300 "$dir/sudo.log" sh -c "apt-get update -q && apt-get install -y -q --no-install-recommends sudo &&
    $sudoers_line && useradd -m -s /bin/sh -G sudo player && useradd -m -s /bin/sh guest"
  [ "$run_status" = 0 ] || failed "installing sudo and its rule: status $run_status (see sudo.log)"
  run "$root" player 300 "$dir/git.log" sh -c "exec </dev/null && $sudo_line && git --version && make --version"
  [ "$run_status" = 0 ] || failed "$sudo_line as player: status $run_status (see git.log)"
  ok "the sudo user's line installs git and make;"
  # The refusals come while the game's packages are still missing.
  clone_as guest
  refused "not in the sudo group" "sudo would ask guest for a password, which cannot be typed here without a terminal"
  run "$root" root 300 "$dir/nosudo.log" env SUDO_FORCE_REMOVE=yes apt-get remove -y -q sudo
  [ "$run_status" = 0 ] || failed "removing sudo: status $run_status (see nosudo.log)"
  refused "no sudo" "sudo is not installed"
  run "$root" root 300 "$dir/resudo.log" apt-get install -y -q --no-install-recommends sudo
  [ "$run_status" = 0 ] || failed "installing sudo again: status $run_status (see resudo.log)"
  clone_as player
  play "$root" player "$first_window_limit" "$dir/play.log" sh -c "cd \"\$CLONE\" && exec </dev/null && $play_line"
  [ "$play_status" = 0 ] || failed "make play in the sudo group: $play_status after ${play_seconds} s (see play.log)"
  ok "make play in the sudo group: window after ${play_seconds} s, status 0"
}

# clone_as USER: the README's clone line as USER, in a folder whose name has a space.
clone_as() {
  run "$root" "$1" 120 "$dir/clone-$1.log" sh -c "mkdir -p \"\${CLONE%/*}\" && cd \"\${CLONE%/*}\" && $clone_line"
  [ "$run_status" = 0 ] || failed "$clone_line as $1: status $run_status (see clone-$1.log)"
}

# refused WHO REASON: make play as guest has to stop at once, before building anything, with REASON and
# the apt-get line to run, and a status that is not 0.
refused() {
  local out=$dir/refused-${1// /-}.log
  run "$root" guest 60 "$out" sh -c "cd \"\$CLONE\" && exec </dev/null && $play_line"
  [ "$run_status" != 0 ] && grep -q "$2" "$out" && grep -q "^ *\(sudo \)\?apt-get install --no-install-recommends .*libsdl2-dev" "$out" &&
    [ ! -e "$root/home/guest/$clone/build" ] ||
    failed "make play with $1: status $run_status, no clear refusal (see ${out##*/})"
  ok "$1: refused, status $run_status, names the apt-get line;"
}

case_test() {
  run "$root" root "$test_limit" "$dir/test.log" sh -c "cd \"\$CLONE\" && $test_line"
  [ "$run_status" = 0 ] || failed "make test: status $run_status (see test.log)"
  ok "make test: $(grep -o '[0-9]*% tests passed.*' "$dir/test.log" | tail -n 1)"
}

# Ends what a case started: the step still running and the X server.
end_case() {
  set +e
  [ -z "$step_pid" ] || kill "$step_pid" 2>/dev/null
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  wait
}

# start_case NAME: a fresh system from the base in its own folder with its own X server, then the case.
start_case() {
  local name=$1
  dir=$work/$name
  root=$dir/root
  report=()
  xvfb_pid=""
  step_pid=""
  trap end_case EXIT
  trap 'finish 1' TERM INT HUP
  mkdir -p "$root"
  tar -C "$root" -xf "$work/base.tar"
  cp -l "$work"/debs/*.deb "$root/var/cache/apt/archives/"
  install -m 644 "$work/brambit.bundle" "$root/srv/brambit.bundle"
  python3 "$repo/tests/lib/harness.py" x-server >"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  local i=0
  while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$dir/display" ] || failed "Xvfb did not start"
  display=$(head -n 1 "$dir/display")
  # Everyone may connect to this X server: the clients come from inside the system.
  # Every case but the sudo user's begins with the README's line for root, then its clone.
  if [ "$name" != user ]; then
    run "$root" root 600 "$dir/git.log" sh -c "$root_line"
    [ "$run_status" = 0 ] || failed "$root_line: status $run_status (see git.log)"
    clone_as root
  fi
  "case_$name"
  finish 0
}

start=$SECONDS
for name in "${cases[@]}"; do
  declare -F "case_$name" >/dev/null || { log "no case $name (cases: root parallel user test)"; exit 1; }
  (start_case "$name") &
  case_pids+=($!)
done
failures=0
for i in "${!cases[@]}"; do
  wait "${case_pids[$i]}" || true
  result=$(cat "$work/${cases[$i]}/result" 2>/dev/null || echo "1 FAILED: no result")
  status=${result%% *}
  [ "$status" = 0 ] || failures=$((failures + 1))
  log "${cases[$i]}: ${result#* }"
  if [ "$status" != 0 ]; then
    # The log of the step that failed is the one written last.
    last=$(ls -t "$work/${cases[$i]}"/*.log 2>/dev/null | head -n 1)
    [ -z "$last" ] || { echo "  last lines of ${last##*/}:"; tail -n 20 "$last" | sed 's/^/    /'; }
  fi
  if [ -n "${FRESH_KEEP_LOGS:-}" ]; then
    mkdir -p "$FRESH_KEEP_LOGS/${cases[$i]}" && cp "$work/${cases[$i]}"/*.log "$FRESH_KEEP_LOGS/${cases[$i]}/" || true
  fi
done
case_pids=()
log "the cases took $((SECONDS - start)) s"
log "$((${#cases[@]} - failures)) passed, $failures failed"
[ "$failures" = 0 ]
