// Writes the seed corpus of each fuzz target, from the builders the tests make their files with: the shipped
// asset, and files of the kinds that once broke the game (tunes the synthesizer could not play, pictures
// claiming gigabytes, sounds cut off or claiming to last for hours, a font that draws far too large).
// Usage: make_corpus ASSETS_DIR OUT_DIR   (makes OUT_DIR/midi, music_play, png, bmp, wav, font and instruments)
#include "files.h"
#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace test;

namespace {

using Seeds = std::map<std::string, Bytes>;

// A text's bytes, NULs included.
template <size_t N>
Bytes as_text(const char (&text)[N]) {
    return Bytes(text, text + N - 1);
}

Seeds tunes(const Bytes& shipped) {
    const Bytes half_second = {0x00, char(0x90), 0x3C, 0x64, 0x60, 0x3C, 0x00};
    return {
        {"shipped.mid", shipped},
        {"only-ends.mid", midi({chunk("MTrk", END), chunk("MTrk", END)})},
        {"tempo-only.mid", midi({chunk("MTrk", with_end(tempo(500000)))})},
        {"tempo-zero.mid", midi({chunk("MTrk", cat(tempo(0), with_end(NOTES)))})},
        {"smpte.mid", midi({chunk("MTrk", with_end(NOTES))}, 1, 1, 0xE728)},
        {"chunk-between.mid",
         midi({chunk("MTrk", with_end(NOTES)), chunk("XFIH", {'a', 'b', 'c'}), chunk("MTrk", with_end(NOTES))}, 1, 2)},
        {"many-tracks.mid", midi(std::vector<Bytes>(128, chunk("MTrk", with_end(NOTES))))},
        {"two-seconds.mid", midi({chunk("MTrk", with_end(NOTES))}, 0)},
        {"half-second.mid", midi({chunk("MTrk", with_end(half_second))})},
        {"no-end.mid", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", NOTES)})},
        {"notes-at-once.mid", midi({chunk("MTrk", with_end(burst(3000)))})},
        {"changes-at-once.mid", midi({chunk("MTrk", with_end(burst(128, 384)))})},
        {"fair-burst.mid", midi({chunk("MTrk", with_end(burst(100, 20)))})},
        {"system-on-flood.mid", midi({chunk("MTrk", with_end(flood(GM_SYSTEM_ON, 3000, 16)))})},
        {"layered-strings.mid", midi({chunk("MTrk", with_end(cat(program(48), burst(64))))})},
        {"controller-reset-flood.mid", midi({chunk("MTrk", with_end(flood(RESET_ALL_CONTROLLERS, 1000, 16)))})},
        {"missing-bank-and-kit.mid",
         midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0xB0), 0x00, 0x05, 0x00, char(0xC0), 0x05, 0x00, char(0xC9),
                                                0x01},
                                          NOTES)))})},
        {"single-track-with-two.mid", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", with_end(NOTES))}, 0)},
        {"bytes-after-the-tracks.mid", cat(midi({chunk("MTrk", with_end(NOTES))}), Bytes{0x00, 0x01, 'z', 'z'})},
        {"data-above-127.mid",
         midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0x92), char(0xBC), char(0xE4), 0x00, char(0xC3), char(0x85)},
                                          NOTES)))})},
        {"long-wait.mid", midi({chunk("MTrk", with_end(cat(NOTES, wait_then_note(50000))))})},
    };
}

}  // namespace

int main(int argc, char** argv) {
    using namespace game;
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus ASSETS_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path assets = argv[1], out = argv[2];
    auto shipped = [&](const char* name) {
        Bytes bytes = read_bytes(assets / name);
        if (bytes.empty()) {
            std::fprintf(stderr, "make_corpus: cannot read %s\n", (assets / name).c_str());
            std::exit(1);
        }
        return bytes;
    };
    const Bytes gameover = shipped(GAMEOVERSOUNDFILE);
    Bytes grey_pixels;
    for (int i = 0; i < 16; ++i) grey_pixels.insert(grey_pixels.end(), {char(0x20), char(0x40), char(0xC0), char(i == 5)});
    const std::map<std::string, Seeds> corpus = {
        {"midi", tunes(shipped(MUSICFILE))},
        {"music_play", tunes(shipped(MUSICFILE))},
        {"png",
         {{"shipped.png", shipped(APPLEFILE)},
          {"bomb.png", png(60000, 60000, {png_chunk("IDAT", {0, 0, 0, 0})})},
          {"grey-transparent.png", grey_png({{0, char(128), char(255), 60}}, 60)}}},
        {"bmp",
         {{"shipped.bmp", shipped(BASKETFILE)},
          {"bomb.bmp", bmp(20000, 20000, 32, {})},
          {"rows-missing.bmp", bmp(100, 50, 32, Bytes(400))},
          {"fourth-byte.bmp", bmp(4, 4, 32, grey_pixels)}}},
        {"wav",
         {{"shipped.wav", shipped(PICKUPSOUNDFILE)},
          {"eight-hertz.wav", wav(8, 1, 16, 24696)},
          {"two-formats.wav", riff_wave({riff_chunk("fmt ", wav_format(1, 1, 16)), riff_chunk("fmt ", wav_format(44100, 1, 16)),
                                         riff_chunk("data", Bytes(1000))})},
          {"cut.wav", Bytes(gameover.begin(), gameover.begin() + std::min<size_t>(200, gameover.size()))},
          // As a streaming writer leaves it (linphone's ringback.wav): the data's size a placeholder.
          {"streamed.wav", riff_wave({riff_chunk("fmt ", wav_format(8000, 1, 16)),
                                      chunk_claiming("data", 0x7FFFF000, Bytes(1001, 3))}, 0x7FFFF000 + 36)}}},
        {"font", {{"shipped.ttf", shipped(FONTFILE)}, {"huge.ttf", font_with_em(shipped(FONTFILE), 16)}}},
        // A first byte even for a configuration, odd for a patch (fuzz/fuzz_instruments.cpp).
        {"instruments",
         {{"config.cfg", as_text("\0dir .\nbank 0\n 0 good.pat amp=61\ndrumset 0\n 35 good amp=100 note=40\n")},
          {"options.cfg", as_text("\0bank 0\n0 \"good.pat\" pan=-40 keep=loop strip=env\n#extension default good.pat\n")},
          {"tone.pat", cat(Bytes{1}, gus_patch({patch_sample(ramp(1000), 1 | 4)}))},
          {"two-samples.pat", cat(Bytes{1}, gus_patch({patch_sample(ramp(300), 1 | 4 | 8, 22050, 130813, 100, 500),
                                                       patch_sample(Bytes(1000, char(0x90)), 2)}))},
          {"cut.pat", cat(Bytes{1}, Bytes(gus_patch({patch_sample(ramp(1000))}).begin(),
                                          gus_patch({patch_sample(ramp(1000))}).begin() + 300))}}},
    };
    for (const auto& [target, seeds] : corpus) {
        fs::create_directories(out / target);
        for (const auto& [name, bytes] : seeds) {
            if (!write_bytes(out / target / name, bytes)) {
                std::fprintf(stderr, "make_corpus: cannot write %s\n", (out / target / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
