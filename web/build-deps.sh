#!/usr/bin/env bash
# Builds the libraries the browser build links, for WebAssembly, as static libraries in one prefix:
# zlib, libpng, freetype, harfbuzz and the SDL2 family. The sources are Debian's own source packages at
# pinned versions, fetched with a private apt configuration so that the machine's apt setup stays as it is.
#
# Usage: web/build-deps.sh WORKDIR LINK
# The prefix lives in a cache outside the clone, under a key made of the pinned versions, the compiler and
# this script, so that every clone on the machine finds it built; LINK is made a symbolic link to it.
# Without the cache it builds from nothing. The libraries' CMake files hold absolute paths into the prefix,
# which is why it stays where it was built rather than being copied.
set -euo pipefail

work=$(realpath -m "$1")
link=$(realpath -m -s "$2")
jobs=${JOBS:-$(nproc)}

# Debian source package=version; the versions of the main suite, which stay downloadable.
sources=(
    zlib=1:1.2.13.dfsg-1
    libpng1.6=1.6.39-2+deb12u5
    freetype=2.12.1+dfsg-5+deb12u4
    harfbuzz=6.0.0+dfsg-3
    libsdl2=2.26.5+dfsg-1
    libsdl2-image=2.6.3+dfsg-1
    libsdl2-mixer=2.6.2+dfsg-2
    libsdl2-ttf=2.20.1+dfsg-2
)
key=$( (printf '%s\n' "${sources[@]}" "$(emcc --version | head -n 1)"; cat "$0") | sha256sum | cut -c1-16)
prefix=${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/brambit/web-deps/$key

link_prefix() {
    [[ -L $link || ! -e $link ]] || rm -rf "$link"
    mkdir -p "$(dirname "$link")"
    ln -sfn "$prefix" "$link"
}

# One build at a time fills the cache; another waits for it and then finds it done.
mkdir -p "$(dirname "$prefix")"
exec 9> "$prefix.lock"
flock 9
if [[ -f $prefix/.key && $(cat "$prefix/.key") == "$key" ]]; then
    echo "web deps: $prefix"
    link_prefix
    exit 0
fi

echo "web deps: building into $prefix (key $key)"
rm -rf "$prefix" "$work"
mkdir -p "$prefix" "$work"
cd "$work"

# A private apt setup that knows the main suite's source packages.
mkdir -p apt/lists/partial apt/cache/archives/partial apt/sources.list.d apt/preferences.d src
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    > apt/sources.list
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >> apt/sources.list
apt_options=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list"
    -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
    -o "Dir::Etc::PreferencesParts=$work/apt/preferences.d"
    -o "Dir::State::Lists=$work/apt/lists"
    -o "Dir::Cache=$work/apt/cache"
    -o "APT::Sandbox::User=root"
)
apt-get -q "${apt_options[@]}" update
(cd src && apt-get -q "${apt_options[@]}" source --download-only "${sources[@]}")
(cd src && for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" > /dev/null; done)

source_dir() { ls -d "$work"/src/"$1"-*/ | head -n 1; }

# Every CMake project finds the libraries built before it in the prefix.
cmake_build() {
    local name=$1
    shift
    emcmake cmake -S "$(source_dir "$name")" -B "build/$name" -G "Unix Makefiles" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" \
        > "build-$name.log"
    cmake --build "build/$name" -j "$jobs" >> "build-$name.log"
    cmake --install "build/$name" >> "build-$name.log"
    echo "web deps: $name built"
}

# zlib's CMake wants a file that the Debian tarball leaves out; its own configure script works.
mkdir -p build/zlib
(cd build/zlib && cp -a "$(source_dir zlib)/." . &&
    CFLAGS=-O2 emconfigure ./configure --static --prefix="$prefix" > ../../build-zlib.log &&
    emmake make -j "$jobs" install >> ../../build-zlib.log)
echo "web deps: zlib built"

cmake_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT="$prefix"

# freetype reads gzip-packed fonts with the zlib above, not with its own copy, which would clash with it.
cmake_build freetype -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_REQUIRE_ZLIB=ON

cmake_build harfbuzz -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DHB_HAVE_GLIB=OFF \
    -DHB_HAVE_ICU=OFF -DHB_HAVE_GOBJECT=OFF

cmake_build libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF

cmake_build libsdl2-image -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
    -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
    -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF \
    -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF

cmake_build libsdl2-ttf -DSDL2TTF_VENDORED=OFF -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_HARFBUZZ=ON

cmake_build libsdl2-mixer -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_OPUS=OFF \
    -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_MIDI=ON -DSDL2MIXER_MIDI_TIMIDITY=ON -DSDL2MIXER_MIDI_FLUIDSYNTH=OFF \
    -DSDL2MIXER_MIDI_NATIVE=OFF -DSDL2MIXER_WAVE=ON

echo "$key" > "$prefix/.key"
link_prefix
# The sources and build folders are several hundred MB; on a failure they stay, with their logs.
rm -rf "$work"
echo "web deps: done, in $prefix"
