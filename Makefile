# The two commands a newcomer needs: `make play` and `make test`. Each installs whatever Debian packages
# are missing, then configures and builds in build/.

BUILD_DIR  ?= build
CMAKE_FLAGS ?=
# Compile and test jobs at once, for every target and the scripts they run (web/build.sh, the
# fresh-machine test), which read it from the environment.
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
export JOBS
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR     ?= build-fuzz
# The clang whose libFuzzer and sanitizer runtimes build the fuzz targets.
CLANG_VERSION = 14

# What building and playing needs: the compiler and CMake, the SDL2 family's development files, libpng's (the
# picture check reads a PNG with the library SDL_image decodes it with), and a General MIDI soundfont for
# the music (only a Recommends of libsdl2-mixer-dev, so it is named here).
PLAY_PACKAGES = g++ make cmake libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev \
                timgm6mb-soundfont pkg-config libfluidsynth-dev libpng-dev
# What the tests need on top: GoogleTest; for the end-to-end and install tests an X server, key presses,
# ImageMagick's import for screenshots and Python to read them; the validators for the desktop entry and
# the metadata, and gio to start the entry as a menu does; dpkg-dev, lintian and mandoc to build and check
# the Debian package and the manual page, and the system font the package links to; a PulseAudio server for
# the environment test to freeze; freepats, the patches with which the tune check's tests try SDL_mixer's
# Timidity; and what rebuilding the assets needs, for the test that the generators write the committed
# assets again.
TEST_PACKAGES = $(PLAY_PACKAGES) libgtest-dev xvfb xdotool imagemagick python3 desktop-file-utils \
                libglib2.0-bin appstream dpkg-dev lintian mandoc fonts-dejavu-core pulseaudio freepats \
                $(ASSET_PACKAGES)
# What the fuzz targets need on top of the game's: clang with its fuzzer and sanitizer runtimes, and
# freepats for the play fuzzer's Timidity.
FUZZ_PACKAGES = $(PLAY_PACKAGES) clang-$(CLANG_VERSION) libclang-rt-$(CLANG_VERSION)-dev freepats
# What rebuilding the assets needs: rsvg-convert draws the SVG pictures, the font comes from DejaVu.
ASSET_PACKAGES = python3 librsvg2-bin fonts-dejavu-core
# What the browser build needs: Emscripten (it brings its own LLVM and node), what unpacks Debian's source
# packages of the libraries, and CMake; the instruments for the music and fontTools, which cuts the font
# down. Its test adds Chromium and Firefox, a PulseAudio server of its own for Firefox's sound, an X server
# and xdotool to press the browsers' own shortcuts on a keyboard, and npm for the pinned puppeteer-core.
WEB_PACKAGES = emscripten dpkg-dev xz-utils bzip2 cmake make python3 freepats fonttools
WEB_TEST_PACKAGES = $(WEB_PACKAGES) chromium firefox-esr pulseaudio pulseaudio-utils xvfb xdotool
WEB_DIR  ?= build-web
# What the Windows build needs: Debian's MinGW-w64 cross compiler, what unpacks the source packages, icotool
# for the exe's icon, freepats for the music's instruments; its test adds Wine and an X server with key
# presses and screenshots.
WINDOWS_PACKAGES = g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev xz-utils bzip2 cmake make \
                   icoutils python3 freepats
WINDOWS_TEST_PACKAGES = $(WINDOWS_PACKAGES) wine64 xvfb xdotool imagemagick
WINDOWS_DIR ?= build-windows
WEB_PORT ?= 8000

# What the fresh-machine test needs on the machine it runs on: mmdebstrap makes the throw-away Debian system,
# and the game's window appears in an Xvfb outside it, found and closed by tests/lib/harness.py with xdotool.
FRESH_PACKAGES = mmdebstrap xvfb xdotool python3
# What the benchmark needs (bench/run.py): X servers and key presses, a
# PulseAudio server of its own with a null sink and its pactl, stress-ng for the load.
BENCH_PACKAGES = $(PLAY_PACKAGES) xvfb xdotool libx11-6 libxtst6 python3 pulseaudio pulseaudio-utils stress-ng

# Sub-makes (CMake's own Makefiles) need not say which folder they are in.
MAKEFLAGS += --no-print-directory

# Configures only when there is no build system yet or flags are given, so that an unchanged tree goes
# straight to the build; CMake re-runs itself when its files change. $(1): flags of the target's own.
configure = if [ -n "$(strip $(CMAKE_FLAGS) $(1))" ] || { [ ! -f "$(BUILD_DIR)/Makefile" ] && [ ! -f "$(BUILD_DIR)/build.ninja" ]; }; \
	then cmake -S . -B "$(BUILD_DIR)" $(CMAKE_FLAGS) $(1); fi
# npm for the browser test's pinned puppeteer-core, only where none is there: NodeSource's nodejs brings its
# own, which Debian's npm package would clash with.
npm = command -v npm > /dev/null || tools/install-packages.sh npm
# Under `make -jN` the build shares make's own job slots; otherwise it runs JOBS at once.
build = cmake --build "$(BUILD_DIR)" $(if $(filter -j%,$(MAKEFLAGS)),,-j $(JOBS)) $(1)

.PHONY: play test sanitize fuzz ci assets deps fresh-machine-test clean web web-play web-test bench windows \
        windows-test

# Each recipe installs, configures, builds and runs in that order, one line after the other, so no -j can
# start the build before the packages are in.
play:
	@tools/install-packages.sh $(PLAY_PACKAGES)
	@$(call configure)
	+@$(call build,--target brambit)
	cd assets && "$(abspath $(BUILD_DIR))/brambit"

test:
	@tools/install-packages.sh $(TEST_PACKAGES)
	@$(call configure,-DBUILD_TESTING=ON)
	+@$(call build)
	cd "$(BUILD_DIR)" && ctest --output-on-failure -j $(JOBS)

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, leaks included; any report
# fails. The whole-program tests are left out: they test the installed and played program, not its memory.
sanitize: override BUILD_DIR = $(SANITIZE_DIR)
sanitize:
	@tools/install-packages.sh $(TEST_PACKAGES)
	@$(call configure,-DBUILD_TESTING=ON -DBRAMBIT_SANITIZE=ON -DBRAMBIT_HARDENING=OFF)
	+@$(call build)
	cd "$(BUILD_DIR)" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E '^(e2e|install|environment-.*)$$'

# Each file check fuzzed for FUZZ_SECONDS (default 15); a crash or hang keeps its input in $(FUZZ_DIR)/crashes/.
fuzz: override BUILD_DIR = $(FUZZ_DIR)
fuzz:
	@tools/install-packages.sh $(FUZZ_PACKAGES)
	@$(call configure,-DCMAKE_CXX_COMPILER=clang++-$(CLANG_VERSION) -DBRAMBIT_FUZZ=ON -DBUILD_TESTING=OFF)
	+@$(call build,--target fuzz_targets)
	tools/fuzz.sh "$(BUILD_DIR)"

# What CI runs (.ci/run), each step with warnings as errors: the tests, the sanitizer build, fuzzing, the
# fresh-machine test (as root on Debian), the browser build played in Chromium and Firefox, and the Windows
# zip with its tests under Wine.
ci: CMAKE_FLAGS += -DBRAMBIT_WERROR=ON
ci:
	+$(MAKE) test CMAKE_FLAGS="$(CMAKE_FLAGS)"
	+$(MAKE) sanitize CMAKE_FLAGS="$(CMAKE_FLAGS)"
	+$(MAKE) fuzz CMAKE_FLAGS="$(CMAKE_FLAGS)"
	+if [ "$$(id -u)" -eq 0 ] && [ -r /etc/debian_version ]; then $(MAKE) fresh-machine-test; \
	 else echo "ci: the fresh-machine test needs root on Debian; left out"; fi
	+BRAMBIT_WEB_CMAKE_FLAGS="$(CMAKE_FLAGS)" $(MAKE) web-test
	+$(MAKE) windows-test CMAKE_FLAGS="$(CMAKE_FLAGS)"

assets:
	@tools/install-packages.sh $(ASSET_PACKAGES)
	python3 tools/make_assets.py

# Builds a fresh Debian system in a scratch folder and runs the newcomer's commands in it (needs root).
fresh-machine-test:
	@tools/install-packages.sh $(FRESH_PACKAGES)
	tools/fresh-machine-test.sh

# The browser build, a static site in $(WEB_DIR)/game/site; the built libraries are kept between builds.
web:
	@tools/install-packages.sh $(WEB_PACKAGES)
	web/build.sh "$(WEB_DIR)"

web-play: web
	@echo "Brambit in a browser: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory "$(WEB_DIR)/game/site"

# Plays the browser build in Chromium and Firefox at once, beside the desktop build's start screen.
web-test:
	@tools/install-packages.sh $(WEB_TEST_PACKAGES) $(PLAY_PACKAGES)
	@$(npm)
	@$(call configure)
	web/build.sh "$(WEB_DIR)"
	tests/browser/browser-test.sh "$(BUILD_DIR)" "$(WEB_DIR)"

# The Windows build, $(WINDOWS_DIR)/brambit-VERSION-win64.zip, cross-built with MinGW-w64; the libraries are
# kept between builds like the browser build's. The toolchain comes from the environment, which CMake reads
# only when it first configures the folder. $(1): CMake flags of the target's own.
windows_build = JOBS=$(JOBS) tools/build-deps.sh mingw-w64 "$(WINDOWS_DIR)/deps-work" "$(WINDOWS_DIR)/deps" && \
	mkdir -p "$(WINDOWS_DIR)" && \
	{ CMAKE_TOOLCHAIN_FILE="$(abspath cmake/mingw-w64.cmake)" cmake -S . -B "$(WINDOWS_DIR)" -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_FIND_ROOT_PATH="$(abspath $(WINDOWS_DIR))/deps" -DCMAKE_PREFIX_PATH="$(abspath $(WINDOWS_DIR))/deps" \
	  -DBRAMBIT_DEPS_DIR="$(abspath $(WINDOWS_DIR))/deps" $(CMAKE_FLAGS) $(1) > "$(WINDOWS_DIR)/configure.log" \
	  || { cat "$(WINDOWS_DIR)/configure.log"; exit 1; }; } && \
	cmake --build "$(WINDOWS_DIR)" $(if $(filter -j%,$(MAKEFLAGS)),,-j $(JOBS)) && \
	cd "$(WINDOWS_DIR)" && { cpack -G ZIP > cpack.log || { cat cpack.log; exit 1; }; } && ls -l brambit-*-win64.zip

windows:
	@tools/install-packages.sh $(WINDOWS_PACKAGES)
	+@$(call windows_build,-DBUILD_TESTING=OFF)

# The unit tests under Wine, then the zip played under Wine beside the desktop build's start screen.
windows-test:
	@tools/install-packages.sh $(WINDOWS_TEST_PACKAGES) $(PLAY_PACKAGES)
	@$(call configure)
	+@$(call build,--target start_screen_ppm layout)
	+@$(call windows_build,-DBUILD_TESTING=ON -DBRAMBIT_DESKTOP_BUILD="$(abspath $(BUILD_DIR))")
	cd "$(WINDOWS_DIR)" && ctest --output-on-failure -j $(JOBS)

# A release build with trace lines and the naive reference loop, run side by side; not a test, and not in CI.
# The page goes to build-bench/benchmarks.md; `make bench BENCH_DOC=1` writes the tracked docs/benchmarks.md.
BENCH_DOC ?=
bench_page = $(if $(filter-out 0,$(BENCH_DOC)),docs/benchmarks.md,build-bench/benchmarks.md)
bench:
	@tools/install-packages.sh $(BENCH_PACKAGES)
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBRAMBIT_BENCH=ON -DBUILD_TESTING=OFF
	+@cmake --build build-bench $(if $(filter -j%,$(MAKEFLAGS)),,-j $(JOBS)) --target all layout
	python3 -m bench.run build-bench assets --markdown $(bench_page)

# Installs what a target needs without building anything: `make deps WHAT=test`, for any of DEPS_TARGETS
# (play when not given), each with its *_PACKAGES above.
DEPS_TARGETS = play test fuzz assets web web-test windows windows-test fresh bench
WHAT ?= play
deps:
	@$(if $(filter $(WHAT),$(DEPS_TARGETS)),,$(error WHAT=$(WHAT): one of $(DEPS_TARGETS)))
	@tools/install-packages.sh $($(subst -,_,$(shell echo '$(WHAT)' | tr a-z A-Z))_PACKAGES)
	@$(if $(filter web-test,$(WHAT)),$(npm))

clean:
	rm -rf "$(BUILD_DIR)"
