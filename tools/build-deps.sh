#!/usr/bin/env bash
# Builds the libraries a cross-built game links, as static libraries in one prefix: zlib, libpng, freetype,
# harfbuzz and the SDL2 family, with GoogleTest for Windows' unit tests. The sources are
# Debian bookworm's own source packages, fetched with a private apt configuration so that the machine's apt
# setup stays as it is.
#
# Usage: tools/build-deps.sh TOOLCHAIN WORKDIR LINK     TOOLCHAIN: emscripten or mingw-w64
# The prefix lives in a cache outside the clone, ~/.cache/brambit/deps/TOOLCHAIN-KEY, under a key made of
# the Debian versions built, the compiler and this script, so that every clone on the machine finds it
# built; LINK is made a symbolic link to it. Without the cache it builds from nothing. The libraries' CMake
# files hold absolute paths into the prefix, which is why it stays where it was built rather than being copied.
set -euo pipefail

toolchain=$1
work=$(realpath -m "$2")
link=$(realpath -m -s "$3")
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-6}

# Debian source package=upstream version. A point release or a security update replaces a package's Debian
# revision, so the newest revision of the pinned upstream version is taken from the index at build time.
sources=(
    zlib=1.2.13.dfsg
    libpng1.6=1.6.39
    freetype=2.12.1+dfsg
    harfbuzz=6.0.0+dfsg
    libsdl2=2.26.5+dfsg
    libsdl2-image=2.6.3+dfsg
    libsdl2-mixer=2.6.2+dfsg
    libsdl2-ttf=2.20.1+dfsg
)
case $toolchain in
    emscripten)
        # sed reads to the end, so the compiler never writes into a closed pipe (pipefail would fail on it).
        compiler="$(emcc --version | sed -n 1p)"
        ;;
    mingw-w64)
        sources+=(googletest=1.12.1)
        compiler="$(x86_64-w64-mingw32-gcc-posix --version | sed -n 1p)"
        ;;
    *)
        echo "deps: unknown toolchain '$toolchain' (emscripten or mingw-w64)" >&2
        exit 2
        ;;
esac
cache=${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/brambit/deps
mkdir -p "$cache"

# A private apt setup that knows bookworm's source packages, its point-release updates and its security updates;
# its index is shared by every toolchain and refreshed once a day, so that a warm build needs no network.
apt=$cache/apt
apt_options=(
    -o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::Etc::PreferencesParts=$apt/preferences.d"
    -o "Dir::State::Lists=$apt/lists"
    -o "Dir::State::status=$apt/status"
    -o "Dir::Cache=$apt/cache"
    -o "APT::Sandbox::User=root"
)
exec 8> "$cache/apt.lock"
flock 8
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$apt/preferences.d"
touch "$apt/status"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
    for suite in bookworm bookworm-updates; do
        echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main"
    done
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} > "$apt/sources.list.new"
if ! cmp -s "$apt/sources.list.new" "$apt/sources.list" || [[ -z $(find "$apt/updated" -mmin -1440 2> /dev/null) ]]; then
    mv "$apt/sources.list.new" "$apt/sources.list"
    apt-get -q "${apt_options[@]}" update > "$cache/apt-update.log" ||
        { cat "$cache/apt-update.log"; echo "deps: apt-get update failed" >&2; exit 1; }
    touch "$apt/updated"
fi
rm -f "$apt/sources.list.new"

# The Debian versions given, newest first.
newest_first() {
    local sorted=() version i
    for version in "$@"; do
        for ((i = 0; i < ${#sorted[@]}; i++)); do
            dpkg --compare-versions "$version" gt "${sorted[i]}" && break
        done
        sorted=("${sorted[@]:0:i}" "$version" "${sorted[@]:i}")
    done
    printf '%s\n' "${sorted[@]}"
}

# The newest Debian version of source package NAME at upstream version UPSTREAM that can be fetched, or a
# clear end when the index has none. A version the index lists may still be missing from a mirror, so one
# counts only once its .dsc has come; the .dsc files stay in the apt folder, so that a warm build asks no
# server.
resolve() {
    local name=$1 upstream=$2 version plain uri
    local versions candidates=()
    versions=$(apt-cache "${apt_options[@]}" showsrc --only-source "$name" 2> /dev/null | sed -n 's/^Version: //p')
    for version in $(printf '%s\n' $versions | sort -u); do
        plain=${version#*:}
        [[ ${plain%-*} == "$upstream" ]] && candidates+=("$version")
    done
    if [[ ${#candidates[@]} -eq 0 ]]; then
        echo "deps: Debian bookworm no longer has $name $upstream (it has $(printf '%s\n' $versions | sort -u | tr '\n' ' '| sed 's/ $//')); pin another upstream version in tools/build-deps.sh" >&2
        exit 1
    fi
    mapfile -t candidates < <(newest_first "${candidates[@]}")
    mkdir -p "$apt/dsc"
    for version in "${candidates[@]}"; do
        local dsc=$apt/dsc/$name=$version.dsc
        [[ -s $dsc ]] && { echo "$name=$version"; return; }
        # One that could not be fetched is tried again only with a fresher index.
        if ! [[ $dsc.missing -nt $apt/updated ]]; then
            uri=$(apt-get "${apt_options[@]}" source --print-uris "$name=$version" 2> /dev/null |
                sed -n "s/^'\([^']*\.dsc\)'.*/\1/p")
            if [[ -n $uri ]] && /usr/lib/apt/apt-helper "${apt_options[@]}" download-file "$uri" "$dsc" \
                    > /dev/null 2>&1; then
                echo "$name=$version"
                return
            fi
            touch "$dsc.missing"
        fi
        echo "deps: $name $version is in the index but cannot be fetched; taking an older revision" >&2
    done
    echo "deps: no revision of $name $upstream can be fetched (tried ${candidates[*]})" >&2
    exit 1
}
resolved=()
for pin in "${sources[@]}"; do resolved+=("$(resolve "${pin%%=*}" "${pin#*=}")"); done
exec 8>&-

key=$( (printf '%s\n' "$toolchain" "${resolved[@]}" "$compiler"; cat "$0" "$repo/cmake/mingw-w64.cmake") |
      sha256sum | cut -c1-16)
prefix=$cache/$toolchain-$key

link_prefix() {
    [[ -L $link || ! -e $link ]] || rm -rf "$link"
    mkdir -p "$(dirname "$link")"
    ln -sfn "$prefix" "$link"
}

# One build at a time fills the cache; another waits for it and then finds it done.
exec 9> "$prefix.lock"
flock 9
if [[ -f $prefix/.key && $(cat "$prefix/.key") == "$key" ]]; then
    echo "deps: $prefix ($(paste -sd ' ' "$prefix/share/brambit-deps/versions.txt"))"
    link_prefix
    exit 0
fi

echo "deps: building for $toolchain into $prefix (key $key)"
printf 'deps: %s\n' "${resolved[@]}"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/share/brambit-deps" "$work/src"
printf '%s\n' "${resolved[@]}" > "$prefix/share/brambit-deps/versions.txt"
cd "$work"

(cd src && apt-get -q "${apt_options[@]}" source --download-only "${resolved[@]}" > ../fetch.log) ||
    { cat fetch.log; exit 1; }
(cd src && for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" > /dev/null; done)

source_dir() { ls -d "$work"/src/"$1"-*/ | head -n 1; }

case $toolchain in
    emscripten)
        configure_with() { emconfigure "$@"; }
        make_with() { emmake make "$@"; }
        cmake_with() { emcmake cmake "$@"; }
        ;;
    mingw-w64)
        export CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib
        configure_with() { CHOST=x86_64-w64-mingw32 "$@"; }
        make_with() { make "$@"; }
        cmake_with() { cmake -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" "$@"; }
        ;;
esac

# Every CMake project finds the libraries built before it in the prefix.
cmake_build() {
    local name=$1
    shift
    cmake_with -Wno-dev -S "$(source_dir "$name")" -B "build/$name" -G "Unix Makefiles" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" \
        > "build-$name.log"
    cmake --build "build/$name" -j "$jobs" >> "build-$name.log"
    cmake --install "build/$name" >> "build-$name.log"
    echo "deps: $name built"
}

# zlib's CMake wants a file that the Debian tarball leaves out; its own configure script works.
mkdir -p build/zlib
(cd build/zlib && cp -a "$(source_dir zlib)/." . &&
    CFLAGS=-O2 configure_with ./configure --static --prefix="$prefix" > ../../build-zlib.log &&
    make_with -j "$jobs" install >> ../../build-zlib.log)
echo "deps: zlib built"

cmake_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$prefix"

# freetype reads gzip-packed fonts with the zlib above, not with its own copy, which would clash with it.
cmake_build freetype -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_REQUIRE_ZLIB=ON

# harfbuzz places the glyphs with the font's own kerning, as the desktop's SDL_ttf does, so that text is
# drawn the same on every target.
cmake_build harfbuzz -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DHB_HAVE_GLIB=OFF \
    -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF

# The browser build has no threads: Emscripten's would need the server to send cross-origin isolation
# headers, which a plain static site cannot count on.
# On Windows the game draws on the window's own surface, which SDL shows through GDI; the GPU renderers
# and sensors would only make the exe larger. Game controllers come through SDL's own drivers (XInput,
# DirectInput, RawInput and HIDAPI), which load or import only DLLs that every Windows 10 has.
if [[ $toolchain == emscripten ]]; then
    sdl_options=(-DSDL_PTHREADS=OFF -DSDL_THREADS=OFF)
else
    sdl_options=(-DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_JOYSTICK=ON
                 -DSDL_HIDAPI=ON -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF)
fi
cmake_build libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF "${sdl_options[@]}"

cmake_build libsdl2-image -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_BACKEND_WIC=OFF -DSDL2IMAGE_JPG=OFF \
    -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_GIF=OFF \
    -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF \
    -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF

cmake_build libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=ON

# The music goes through Timidity on every cross-built target: FluidSynth would bring GLib,
# and Windows' own MIDI player is not one the game can rely on.
cmake_build libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_OPUS=OFF \
    -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_MIDI=ON -DSDL2MIXER_MIDI_TIMIDITY=ON -DSDL2MIXER_MIDI_FLUIDSYNTH=OFF \
    -DSDL2MIXER_MIDI_NATIVE=OFF -DSDL2MIXER_WAVE=ON

if [[ $toolchain == mingw-w64 ]]; then
    cmake_build googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
fi

# Each part's licence as Debian records it, for the builds that ship the libraries.
for pin in "${resolved[@]}"; do
    name=${pin%%=*}
    mkdir -p "$prefix/share/licenses/$name"
    cp "$(source_dir "$name")/debian/copyright" "$prefix/share/licenses/$name/copyright"
done

echo "$key" > "$prefix/.key"
link_prefix
# The sources and build folders are several hundred MB; on a failure they stay, with their logs.
rm -rf "$work"
echo "deps: done, in $prefix"
