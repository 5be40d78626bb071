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

# What each target needs is its list in packaging/packages/ (NAME.txt, installed as `@NAME`), each package
# on its line with the reason for it; the fuzz list names the clang whose libFuzzer and sanitizer runtimes
# build the fuzz targets.
PACKAGE_LISTS = $(sort $(basename $(notdir $(wildcard packaging/packages/*.txt))))
install = tools/install-packages.sh $(addprefix @,$(1))
CLANG_VERSION := $(shell sed -n 's/^clang-\([0-9][0-9]*\)[[:space:]].*/\1/p' packaging/packages/fuzz.txt)
WEB_DIR  ?= build-web
WINDOWS_DIR ?= build-windows
WEB_PORT ?= 8000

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

.PHONY: play test sanitize fuzz ci package assets deps fresh-machine-test clean web web-play web-test bench windows \
        windows-test

# Each recipe installs, configures, builds and runs in that order, one line after the other, so no -j can
# start the build before the packages are in.
play:
	@$(call install,play)
	@$(call configure)
	+@$(call build,--target brambit)
	cd assets && "$(abspath $(BUILD_DIR))/brambit"

test:
	@$(call install,test)
	@$(call configure,-DBUILD_TESTING=ON)
	+@$(call build)
	cd "$(BUILD_DIR)" && ctest --output-on-failure -j $(JOBS)

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, leaks included; any report
# fails. The whole-program tests are left out: they test the installed and played program, not its memory
# (and the pad test's preloaded library would come before the sanitizers' runtime).
sanitize: override BUILD_DIR = $(SANITIZE_DIR)
sanitize:
	@$(call install,test)
	@$(call configure,-DBUILD_TESTING=ON -DBRAMBIT_SANITIZE=ON -DBRAMBIT_HARDENING=OFF)
	+@$(call build)
	cd "$(BUILD_DIR)" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -E '^(e2e|small_screens|wayland|pad|install|environment-.*)$$'

# Each file check fuzzed for FUZZ_SECONDS (default 15); a crash or hang keeps its input in $(FUZZ_DIR)/crashes/.
fuzz: override BUILD_DIR = $(FUZZ_DIR)
fuzz:
	@$(call install,fuzz)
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

# The Debian package, $(BUILD_DIR)/brambit_VERSION_ARCH.deb, which installs to /usr.
package:
	@$(call install,package)
	@$(call configure)
	+@$(call build)
	cd "$(BUILD_DIR)" && { cpack -G DEB > cpack.log || { cat cpack.log; exit 1; }; } && ls brambit_*.deb

assets:
	@$(call install,assets)
	python3 tools/make_assets.py

# Builds a fresh Debian system in a scratch folder and runs the newcomer's commands in it (needs root).
fresh-machine-test:
	@$(call install,fresh)
	tools/fresh-machine-test.sh

# The browser build, a static site in $(WEB_DIR)/game/site; the built libraries are kept between builds.
web:
	@$(call install,web)
	web/build.sh "$(WEB_DIR)"

web-play: web
	@echo "Brambit in a browser: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory "$(WEB_DIR)/game/site"

# Plays the browser build in Chromium and Firefox at once, beside the desktop build's start screen.
web-test:
	@$(call install,web-test)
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
	@$(call install,windows)
	+@$(call windows_build,-DBUILD_TESTING=OFF)

# The unit tests under Wine, then the zip played under Wine beside the desktop build's start screen.
windows-test:
	@$(call install,windows-test)
	@$(call configure)
	+@$(call build,--target start_screen_ppm layout)
	+@$(call windows_build,-DBUILD_TESTING=ON -DBRAMBIT_DESKTOP_BUILD="$(abspath $(BUILD_DIR))")
	cd "$(WINDOWS_DIR)" && ctest --output-on-failure -j $(JOBS)

# A release build with trace lines and the naive reference loop, run side by side; not a test, and not in CI.
# The page goes to build-bench/benchmarks.md; `make bench BENCH_DOC=1` writes the tracked docs/benchmarks.md.
BENCH_DOC ?=
bench_page = $(if $(filter-out 0,$(BENCH_DOC)),docs/benchmarks.md,build-bench/benchmarks.md)
bench:
	@$(call install,bench)
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBRAMBIT_BENCH=ON -DBUILD_TESTING=OFF
	+@cmake --build build-bench $(if $(filter -j%,$(MAKEFLAGS)),,-j $(JOBS)) --target all layout
	python3 -m bench.run build-bench assets --markdown $(bench_page)

# Installs what a target needs without building anything: `make deps WHAT=test`, for any of the lists in
# packaging/packages/ (play when not given).
WHAT ?= play
deps:
	@$(if $(filter $(WHAT),$(PACKAGE_LISTS)),,$(error WHAT=$(WHAT): one of $(PACKAGE_LISTS)))
	@$(call install,$(WHAT))
	@$(if $(filter web-test,$(WHAT)),$(npm))

clean:
	rm -rf "$(BUILD_DIR)"
