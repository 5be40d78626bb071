# The two commands a newcomer needs: `make play` and `make test`. Each installs whatever Debian packages
# are missing, then configures and builds in build/.

BUILD_DIR  ?= build
CMAKE_FLAGS ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# What building and playing needs: the compiler and CMake, the SDL2 family's development files, and a
# General MIDI soundfont for the music (only a Recommends of libsdl2-mixer-dev, so it is named here).
PLAY_PACKAGES = g++ make cmake libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev \
                timgm6mb-soundfont pkg-config libfluidsynth-dev
# What the tests need on top: GoogleTest; for the end-to-end and install tests an X server, key presses,
# ImageMagick's import for screenshots and Python to read them; the validators for the desktop entry and
# the metadata.
TEST_PACKAGES = $(PLAY_PACKAGES) libgtest-dev xvfb xdotool imagemagick python3 desktop-file-utils appstream \
                clang-14 libclang-rt-14-dev
# What rebuilding the assets needs: rsvg-convert draws the SVG pictures, the font comes from DejaVu.
ASSET_PACKAGES = python3 librsvg2-bin fonts-dejavu-core

.PHONY: play test build assets deps-play deps-test deps-assets clean

play: deps-play build
	cd assets && $(abspath $(BUILD_DIR))/brambit

test: deps-test build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

build:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

assets: deps-assets
	python3 tools/make_assets.py

# Installs only what dpkg does not already list as installed, so a ready machine is never asked for a password.
deps-play:
	@tools/install-packages.sh $(PLAY_PACKAGES)

deps-test:
	@tools/install-packages.sh $(TEST_PACKAGES)

deps-assets:
	@tools/install-packages.sh $(ASSET_PACKAGES)

clean:
	rm -rf $(BUILD_DIR)
