#!/bin/sh
# Installs the built game into a scratch DESTDIR and checks it the way a desktop and a packager see it:
# the desktop entry and the AppStream metadata validate, the icons have the sizes their folders claim, the
# manual page lints clean, the changelog and the release notes carry the version in CMakeLists.txt, the
# launcher answers --version and --help and refuses anything else, and, started from / under Xvfb, it
# finds the assets and opens the window, writes nothing, and hands back the program's exit status (also
# from a moved copy of the tree). Then it builds the Debian package and checks its layout, its font link
# and, where lintian is installed and the build is a hardened release build, that lintian finds nothing.
# Usage: install_test.sh BUILD_DIR   (CMAKE and CPACK name the cmake and cpack to use; default: on PATH)
set -u

build=${1:?usage: install_test.sh BUILD_DIR}
source_dir=$(cd -- "$(dirname -- "$0")/../.." && pwd)
app_id=io.github.brambit.brambit
# The shipped files and their facts, from the assets' manifest.
fact() { python3 "$source_dir/tools/manifest.py" fact "$1"; }
asset() { python3 "$source_dir/tools/manifest.py" file "$1"; }
icon_sizes=$(fact iconsizes)
font=$(asset FONTFILE)
system_font=$(fact systemfont)
picture=$(asset APPLEFILE)

for tool in Xvfb xdotool python3 desktop-file-validate appstreamcli gio od timeout gzip; do
  command -v "$tool" >/dev/null 2>&1 || { echo "install_test: $tool is missing (make deps WHAT=test installs it)"; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brambit-install-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
version=$(sed -n 's/^project(brambit VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "FAIL: no version in CMakeLists.txt's project()"; exit 1; }
if [ "$(cache_value BRAMBIT_GAMES_LAYOUT)" = OFF ]; then
  launcher_dir=bin data_dir=share/brambit
else
  launcher_dir=games data_dir=share/games/brambit
fi

if ! DESTDIR="$tmp/root" "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL: cmake --install into DESTDIR"
  exit 1
fi
usr=$tmp/root/usr
launcher=$usr/$launcher_dir/brambit

desktop=$usr/share/applications/$app_id.desktop
metainfo=$usr/share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --pedantic --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log"; fail "appstreamcli validate $metainfo"; }
# Pedantic hints do not fail the validation, but a packager reads them all the same.
grep -q '^[IPWE]: ' "$tmp/appstream.log" && { cat "$tmp/appstream.log"; fail "appstreamcli has remarks on $metainfo"; }
grep -qx 'Categories=.*Game;.*' "$desktop" || fail "the desktop entry is not in the Game category"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry does not name the icon $app_id"
# The menu may run Exec with any PATH, so it names the installed launcher by its absolute path; nobody
# started from a menu reads standard error, so it asks for a failed start-up in a message box.
exec_cmd=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_cmd" = "/usr/$launcher_dir/brambit --message-box" ] && [ -x "$tmp/root${exec_cmd% --message-box}" ] ||
  fail "Exec=$exec_cmd is not the installed launcher /usr/$launcher_dir/brambit with --message-box"
for shot in screenshot-start.png screenshot-game.png; do
  grep -q "docs/$shot<" "$metainfo" || fail "the metadata does not show docs/$shot"
done
grep -q '<url type="bugtracker">https://' "$metainfo" || fail "the metadata names no bug tracker"

# A PNG's width and height are the big-endian words at bytes 16 and 20, inside the IHDR chunk that
# must come first.
png_size() {
  sig=$(od -An -tx1 -N16 "$1" | tr -d ' \n')
  [ "$sig" = "89504e470d0a1a0a0000000d49484452" ] || { echo "not-a-png"; return; }
  set -- $(od -An -tu1 -j16 -N8 "$1")
  echo "$(( ($1 << 24) + ($2 << 16) + ($3 << 8) + $4 ))x$(( ($5 << 24) + ($6 << 16) + ($7 << 8) + $8 ))"
}
for n in $icon_sizes; do
  icon=$usr/share/icons/hicolor/${n}x$n/apps/$app_id.png
  if [ ! -f "$icon" ]; then
    fail "no ${n}x$n icon at $icon"
  else
    got=$(png_size "$icon")
    [ "$got" = "${n}x$n" ] || fail "the ${n}x$n icon is $got"
  fi
done
[ -e "$usr/$data_dir/src" ] && fail "the asset sources (assets/src) were installed"
# A plain install may land where the system has no DejaVu, so it carries the font itself.
[ -f "$usr/$data_dir/$font" ] && [ ! -L "$usr/$data_dir/$font" ] ||
  fail "a plain install has no copy of the font in $data_dir"

# The version history: NEWS.md's newest release is the one everything else has to name.
news_line=$(grep -m1 '^## ' "$source_dir/NEWS.md")
news_version=$(echo "$news_line" | sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1/p')
news_date=$(echo "$news_line" | sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\2/p')
[ "$news_version" = "$version" ] || fail "NEWS.md's newest release '$news_line' is not $version"
doc=$usr/share/doc/brambit
if [ -f "$doc/changelog.gz" ]; then
  head=$(gzip -dc "$doc/changelog.gz" | head -n 1)
  [ "$head" = "brambit ($version) unstable; urgency=medium" ] || fail "the changelog starts '$head', not with $version"
  if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    gzip -dc "$doc/changelog.gz" >"$tmp/changelog"
    parsed=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version 2>"$tmp/parse.err")
    [ "$parsed" = "$version" ] && [ ! -s "$tmp/parse.err" ] ||
      { cat "$tmp/parse.err"; fail "dpkg-parsechangelog reads version '$parsed' from the changelog"; }
  fi
else
  fail "no changelog.gz in share/doc/brambit"
fi
release=$(grep -m1 '<release ' "$metainfo")
case $release in
  *"version=\"$version\" date=\"$news_date\""*) ;;
  *) fail "the metadata's newest release is '$release', not $version of $news_date" ;;
esac
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"
grep -q '^License: bitstream-vera$' "$doc/copyright" || fail "the copyright file leaves out the font's licence"

# The manual page, checked by whichever formatter is installed (groff comes with man-db).
manpage=$usr/share/man/man6/brambit.6.gz
if [ -f "$manpage" ]; then
  gzip -dc "$manpage" >"$tmp/brambit.6"
  grep -q "^\.TH BRAMBIT 6 $news_date \"Brambit $version\"" "$tmp/brambit.6" ||
    fail "the manual page's title line does not carry $version of $news_date"
  linted=0
  if command -v mandoc >/dev/null 2>&1; then
    mandoc -T lint -W warning "$tmp/brambit.6" || fail "mandoc -T lint finds faults in the manual page"
    linted=1
  fi
  if command -v groff >/dev/null 2>&1; then
    groff -ww -man -z "$tmp/brambit.6" 2>"$tmp/groff.log"
    [ -s "$tmp/groff.log" ] && { cat "$tmp/groff.log"; fail "groff -ww warns about the manual page"; }
    linted=1
  fi
  [ "$linted" -eq 1 ] || fail "neither mandoc nor groff is there to check the manual page"
else
  fail "no manual page at share/man/man6/brambit.6.gz"
fi

# The launcher's own arguments. DISPLAY is unset, so a launcher that started the game instead would
# exit 1 for want of a window, and the timeout catches one that hangs.
ask() {
  env -u DISPLAY timeout 10 "$launcher" "$@" >"$tmp/ask.out" 2>"$tmp/ask.err"
}
ask --version
status=$?
[ "$status" -eq 0 ] && [ "$(cat "$tmp/ask.out")" = "brambit $version" ] ||
  { cat "$tmp/ask.err"; fail "--version exited $status and printed '$(cat "$tmp/ask.out")', not 'brambit $version'"; }
ask --help
status=$?
[ "$status" -eq 0 ] || { cat "$tmp/ask.err"; fail "--help exited $status"; }
for word in 'usage: brambit' 'Left arrow' 'Esc' 'man 6 brambit'; do
  grep -q "$word" "$tmp/ask.out" || fail "--help does not mention '$word'"
done
[ "$(wc -l <"$tmp/ask.out")" -le 24 ] || fail "--help is longer than one 24-line screen"
[ "$(awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' "$tmp/ask.out")" -le 80 ] ||
  fail "--help has lines wider than 80 columns"
# The menu entry's option starts the game; without a display it fails, as the game does, with status 1.
ask --message-box
status=$?
[ "$status" -eq 1 ] && grep -q "no X or Wayland display" "$tmp/ask.err" ||
  { cat "$tmp/ask.err"; fail "--message-box without a display exited $status, not 1 with the game's line"; }
for args in --bogus -h --version= '--version --help' '--help extra' '--message-box --help' ''; do
  # The empty argument is still an argument; word splitting of the rest is intended.
  if [ -z "$args" ]; then ask ""; else ask $args; fi
  status=$?
  [ "$status" -eq 2 ] || fail "the launcher exited $status for the arguments '$args', not 2"
  grep -q '^usage: brambit' "$tmp/ask.err" || fail "no usage line on stderr for the arguments '$args'"
  [ -s "$tmp/ask.out" ] && fail "the launcher printed to stdout for the arguments '$args'"
done

# Starts launcher $1 from / in an X server of its own, waits up to 20 s for its window and quits it with
# Escape; $2 names the run.
play_from_root() {
  python3 "$source_dir/tests/lib/harness.py" play --layout "$build/layout.json" --cwd / --log "$tmp/game.log" -- "$1" >"$tmp/play.log" 2>&1
  status=$?
  case $status in
    0) ;;
    124) cat "$tmp/play.log" "$tmp/game.log"; fail "$2: no window with the caption of $build/layout.json, or it did not quit on Escape" ;;
    *) cat "$tmp/game.log"; fail "$2: the game exited $status after Escape" ;;
  esac
}

# Anything the game writes into the installed tree shows up as newer than this stamp.
touch "$tmp/stamp"
sleep 1
play_from_root "$launcher" "installed tree"
# The game runs inside the installed data folder, so a file it wrote by bare name would land in the tree.
written=$(find "$tmp/root" -newer "$tmp/stamp")
[ -z "$written" ] || fail "the game wrote files at run time: $written"

# A copy of the tree under another prefix, one asset short: the launcher still has to find the moved
# program, and the program's failure has to come back as the launcher's exit status.
mkdir -p "$tmp/moved/opt"
cp -a "$usr" "$tmp/moved/opt/brambit"
rm "$tmp/moved/opt/brambit/$data_dir/$picture"
python3 "$source_dir/tests/lib/harness.py" run --cwd / --exit-timeout 20 --log "$tmp/moved.err" -- \
  "$tmp/moved/opt/brambit/$launcher_dir/brambit" 2>>"$tmp/moved.err"
status=$?
[ "$status" -eq 1 ] || { cat "$tmp/moved.err"; fail "the moved launcher exited $status with $picture missing, not 1"; }
grep -qF "$picture" "$tmp/moved.err" || { cat "$tmp/moved.err"; fail "the missing $picture was not named"; }

# An install, without DESTDIR, under a prefix that needs every kind of quoting in the desktop entry's Exec:
# the menu entry, started the way a desktop starts it (gio reads the entry as GLib's menus do) with a PATH
# that has none of the prefix's folders, opens the game's window.
# (GLib looks the program up before it undoes the %% of a literal %, so a per cent sign is left out.)
prefix="$tmp/a prefix with 'quotes', \"double\" ones, \$(a command) and \`ticks\`"
if ! "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  fail "cmake --install under a prefix that needs quoting"
else
  entry=$prefix/share/applications/$app_id.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
  python3 "$source_dir/tests/lib/harness.py" play --layout "$build/layout.json" --log "$tmp/gio.log" -- \
    env PATH=/usr/bin:/bin gio launch "$entry" >"$tmp/play.log" 2>&1
  case $? in
    0) ;;
    124) cat "$tmp/play.log" "$tmp/gio.log"
         fail "the menu entry's Exec=$(sed -n 's/^Exec=//p' "$entry") opened no window, or the game did not quit on Escape" ;;
    *) cat "$tmp/gio.log"; fail "gio launch $entry" ;;
  esac
  # Started from there where it cannot start, the game shows why in a message box.
  (cd "$source_dir" && python3 -m tests.program.startup_box_test --menu "$entry" "$build/layout.json") >"$tmp/box.log" 2>&1 ||
    { cat "$tmp/box.log"; fail "the menu entry's failed start-up showed no message box"; }
fi

# The Debian package, where dpkg-dev is there to build it and the build has the layout Debian wants.
if [ "$launcher_dir" != games ]; then
  echo "install_test: BRAMBIT_GAMES_LAYOUT is off; the Debian package is not built"
elif command -v dpkg-deb >/dev/null 2>&1 && command -v dpkg-shlibdeps >/dev/null 2>&1; then
  if ! "${CPACK:-cpack}" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    fail "cpack -G DEB"
  else
    deb=$(ls "$tmp/deb"/brambit_"$version"_*.deb 2>/dev/null | head -n 1)
    if [ -z "$deb" ]; then
      fail "cpack made no brambit_${version}_*.deb"
    else
      x=$tmp/deb/x
      dpkg-deb -x "$deb" "$x"
      for path in usr/games/brambit usr/libexec/brambit/brambit usr/share/doc/brambit/changelog.gz \
                  usr/share/doc/brambit/copyright usr/share/man/man6/brambit.6.gz; do
        [ -f "$x/$path" ] || fail "the package has no /$path"
      done
      [ -e "$x/usr/bin" ] && fail "the package installs into /usr/bin, not only /usr/games"
      link=usr/share/games/brambit/$font
      target=$(readlink "$x/$link")
      # The link stays inside /usr, so it is relative; it has to land on fonts-dejavu-core's file.
      case $target in
        /*|"") fail "/$link is not a relative link but '$target'" ;;
        *) [ "$(cd "$x/usr/share/games/brambit" && realpath -m "$target")" = "$(realpath -m "$x$system_font")" ] ||
             fail "/$link points to $target, not to fonts-dejavu-core's $system_font" ;;
      esac
      dpkg-deb -f "$deb" Depends | grep -q 'fonts-dejavu-core' || fail "the package does not depend on fonts-dejavu-core"
      # The soundfont the tune was made with, and no other in its place.
      dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )timgm6mb-soundfont(,|$)' ||
        fail "the package does not depend on timgm6mb-soundfont alone: $(dpkg-deb -f "$deb" Depends)"
      [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
      [ "$(env -u DISPLAY timeout 10 "$x/usr/games/brambit" --version)" = "brambit $version" ] ||
        fail "the packaged launcher does not answer --version"
      # With the system's font in the place the link expects, the unpacked package plays from /.
      if [ -f "$system_font" ]; then
        mkdir -p "$x$(dirname "$system_font")"
        cp "$system_font" "$x$system_font"
        play_from_root "$x/usr/games/brambit" "unpacked package"
      fi

      build_type=$(cache_value CMAKE_BUILD_TYPE)
      if ! command -v lintian >/dev/null 2>&1; then
        echo "install_test: lintian is not installed; the package is not linted"
      elif [ "$(cache_value BRAMBIT_HARDENING)" = OFF ] ||
           ! echo "${build_type:-RelWithDebInfo}" | grep -qx 'Release\|RelWithDebInfo\|MinSizeRel' ||
           cache_value CMAKE_CXX_FLAGS | grep -q -- -fsanitize; then
        echo "install_test: not a hardened release build; the package is not linted"
      else
        # lintian leaves a cache folder in TMPDIR behind; in $tmp it goes with the rest.
        TMPDIR=$tmp lintian -I --pedantic "$deb" >"$tmp/lintian.log" 2>&1
        if grep -q '^[EWIPX]: ' "$tmp/lintian.log"; then
          cat "$tmp/lintian.log"
          fail "lintian -I --pedantic has remarks on the package"
        fi
      fi
    fi
  fi
else
  echo "install_test: dpkg-dev is not installed; the Debian package is not built"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install test passed"
