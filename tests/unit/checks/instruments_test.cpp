#include "checks/checks.h"

#include "files.h"
#include "support.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace game;
using namespace test;

namespace fs = std::filesystem;

namespace {

const unsigned char* text_of(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The configuration the cross builds ship, as tools/timidity_patches.py writes it.
const std::string SHIPPED =
    "dir ./freepats\nbank 0\n 0 Tone_000/000_Acoustic_Grand_Piano.pat amp=61\n"
    "drumset 0\n 35 Drum_000/035_Kick_1.pat amp=100\n";

TEST(TimidityConfigCheck, TakesWhatTimidityActsOnAndRefusesWhatItWouldDropOrChokeOn) {
    const struct {
        const char* name;
        std::string text;
        const char* why;  // nullptr where taken
        int line;
    } cases[] = {
        {"the shipped configuration", SHIPPED, nullptr, 0},
        {"with carriage returns, comments, quotes and TiMidity++'s #extension",
         "# instruments\r\n#extension dir \"./free pats\"  # where\r\nbank 0\r\n0 'a b.pat' pan=-100 note=60 "
         "keep=loop strip=env\r\n",
         nullptr, 0},
        {"empty", "", "it names no instrument, so the tune would play in silence", 0},
        {"only a folder", "dir ./freepats\n", "it names no instrument, so the tune would play in silence", 0},
        {"a NUL byte", std::string("bank 0\n0 a.pat\0 amp=5\n", 22),
         "the line holds a NUL byte, where Timidity stops reading it", 2},
        {"a line over 1023 bytes", "bank 0\n0 a.pat" + std::string(1020, ' ') + "\n",
         "the line is longer than the 1023 bytes Timidity reads of a line", 2},
        {"eleven words", "bank 0\n0 a.pat amp=1 amp=1 amp=1 amp=1 amp=1 amp=1 amp=1 amp=1 amp=1\n",
         "it has more words than the ten Timidity reads of a line", 2},
        {"a word Timidity passes over", "soundfont x.sf2\nbank 0\n0 a.pat\n",
         "Timidity does not read the word 'soundfont'", 1},
        {"bytes that are no text", "\x01\xFE x\n", "it is not a line of text", 1},
        {"another configuration sourced", "source other.cfg\n",
         "source would read another configuration, which the game does not follow: put its lines here", 1},
        {"an instrument before its bank", "0 a.pat\n", "an instrument comes before any bank or drumset line", 1},
        {"bank 128", "bank 128\n", "a bank or drum set must be a whole number from 0 to 127", 1},
        {"program 128", "bank 0\n128 a.pat\n", "an instrument's number must be a whole number from 0 to 127", 2},
        {"a program without a patch", "bank 0\n5\n", "the instrument names no patch", 2},
        {"amp=900", "bank 0\n0 a.pat amp=900\n", "amp= must be a whole number from 0 to 800", 2},
        {"an option without =", "bank 0\n0 a.pat loud\n", "an instrument's option has no '='", 2},
        {"an unknown option", "bank 0\n0 a.pat echo=1\n",
         "an instrument's option is none of amp, note, pan, keep and strip", 2},
        {"an unclosed quote", "dir \"./freepats\n", "a quoted word is not closed", 1},
        {"a quote inside a word", "dir ./free\"pats\"\n", "a quote in the middle of a word", 1},
        {"dir alone", "dir\n", "dir names no folder", 1},
        {"default with two patches", "default a.pat b.pat\n", "default must name exactly one patch", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimidityConfig config;
        int line = -1;
        const char* why = check_timidity_config(text_of(c.text), c.text.size(), config, line);
        EXPECT_STREQ(why, c.why);
        EXPECT_EQ(line, c.line);
    }
}

TEST(TimidityConfigCheck, NamesThePatchesAsTimidityLoadsThem) {
    const std::string text =
        SHIPPED + "dir /more\nbank 0\n 0 Tone_000/other.pat\ndrumset 0\n 36 kick.pat keep=loop note=0\n";
    TimidityConfig config;
    int line = 0;
    ASSERT_EQ(check_timidity_config(text_of(text), text.size(), config, line), nullptr);
    // The folder named last is tried first, and an instrument named again is the later one.
    EXPECT_EQ(config.folders, (std::vector<std::string>{"/more", "./freepats"}));
    ASSERT_EQ(config.patches.size(), 3u);
    EXPECT_EQ(config.patches[0].name, "Tone_000/other.pat");
    EXPECT_EQ(config.patches[0].line, 8);
    EXPECT_EQ(config.patches[0].note, 0);
    EXPECT_FALSE(config.patches[0].strip_loop);
    // A drum plays at its key, without its loop, unless its line says otherwise.
    EXPECT_EQ(config.patches[1].name, "Drum_000/035_Kick_1.pat");
    EXPECT_EQ(config.patches[1].note, 35);
    EXPECT_TRUE(config.patches[1].strip_loop);
    EXPECT_EQ(config.patches[2].note, 0);
    EXPECT_FALSE(config.patches[2].strip_loop);
}

// A sawtooth of count 16-bit frames, loud enough to be heard.
Bytes tone(size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) put_le(out, uint32_t(int32_t(i % 100) * 300 - 15000), 2);
    return out;
}

TEST(PatchCheck, TakesWhatTimidityLoadsAndPlaysAndRefusesWhatCrashesOrSilencesIt) {
    const NamedPatch piano{"piano.pat", 3, 0, 0, false};
    const NamedPatch drum{"kick.pat", 5, 35, 35, true};
    const NamedPatch hi_hat{"hat.pat", 6, 100, 100, true};
    const Bytes good = gus_patch({patch_sample(tone(2000))});
    Bytes two_instruments = good;
    two_instruments[82] = 2;
    Bytes two_layers = good;
    two_layers[151] = 2;
    const Bytes eight_bit_unsigned(1000, char(0x90));
    const struct {
        const char* name;
        Bytes file;
        NamedPatch patch;
        const char* why;
    } cases[] = {
        {"a looped 16-bit sample", good, piano, nullptr},
        {"two samples, the second 8-bit unsigned",
         gus_patch({patch_sample(tone(500)), patch_sample(eight_bit_unsigned, 2)}), piano, nullptr},
        {"a drum whose loop is taken out", gus_patch({patch_sample(tone(2000), 1 | 4, 44100, 261626, 100, 100)}), drum,
         nullptr},
        {"not a patch", Bytes(300, 'x'), piano, "not a Gravis Ultrasound patch"},
        {"a header cut short", Bytes(good.begin(), good.begin() + 200), piano, "not a Gravis Ultrasound patch"},
        {"cut inside a sample's header (once a crash)", Bytes(good.begin(), good.begin() + 300), piano,
         "the patch is cut short"},
        {"cut inside a sample's data (once a crash)", Bytes(good.begin(), good.end() - 1), piano,
         "the patch is cut short"},
        {"a second sample counted but missing", gus_patch({patch_sample(tone(500))}, 2), piano,
         "the patch is cut short"},
        {"no samples", gus_patch({}), piano, "the patch holds no samples Timidity can count (1 to 127)"},
        {"128 samples counted", gus_patch({patch_sample(tone(500))}, 128), piano,
         "the patch holds no samples Timidity can count (1 to 127)"},
        {"two instruments", two_instruments, piano, "the patch holds more than one instrument"},
        {"two layers", two_layers, piano, "the patch has more than one layer"},
        {"a negative length", gus_patch({patch_sample(tone(10), 1, 44100, 261626, 0, 0, 0x80000000)}), piano,
         "the patch is cut short"},
        {"an odd 16-bit length", gus_patch({patch_sample(cat(tone(10), Bytes{1}))}), piano,
         "a 16-bit sample of the patch has an odd number of bytes"},
        {"more frames than Timidity counts", gus_patch({patch_sample(tone(458753))}), piano,
         "a sample of the patch is longer than Timidity can count (458752 frames)"},
        {"no root frequency", gus_patch({patch_sample(tone(500), 1, 44100, 0)}), piano,
         "a sample of the patch has no rate or no root frequency"},
        {"no rate", gus_patch({patch_sample(tone(500), 1, 0)}), piano,
         "a sample of the patch has no rate or no root frequency"},
        {"a root of a few millihertz", gus_patch({patch_sample(tone(500), 1, 44100, 5)}), piano,
         "a sample of the patch would play faster than Timidity can count"},
        {"a loop past the end", gus_patch({patch_sample(tone(500), 1 | 4, 44100, 261626, 0, 1002)}), piano,
         "a sample of the patch loops outside itself"},
        {"a loop that ends before it starts", gus_patch({patch_sample(tone(500), 1, 44100, 261626, 600, 500)}), piano,
         "a sample of the patch loops outside itself"},
        {"a loop of nothing, played", gus_patch({patch_sample(tone(500), 1 | 4, 44100, 261626, 100, 100)}), piano,
         "a sample of the patch loops outside itself"},
        {"silence", gus_patch({patch_sample(Bytes(1000, 0))}), piano, "a sample of the patch is silent"},
        {"a high drum of two frames, which Timidity resamples dividing by zero", gus_patch({patch_sample(tone(2), 1)}),
         hi_hat, "a sample of the patch is too short for Timidity to play at its one note"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(check_patch(bytes_of(c.file), c.file.size(), c.patch, MIX_DEFAULT_FREQUENCY), c.why);
    }
    // Timidity measures a value of -32768 as silence.
    Bytes lowest;
    for (int i = 0; i < 500; ++i) put_le(lowest, 0x8000, 2);
    const Bytes file = gus_patch({patch_sample(lowest)});
    EXPECT_STREQ(check_patch(bytes_of(file), file.size(), piano, MIX_DEFAULT_FREQUENCY),
                 "a sample of the patch is silent");
}

// A folder with a configuration and patches, for the check that finds the patches as Timidity does. Timidity
// splits a dir line at spaces, so the configurations name the patches' folder from the working folder, which
// is the scratch folder for the fixture's life: the build may stand in a folder whose name has spaces.
struct InstrumentFolder {
    fs::path folder = scratch_folder() / "instruments";
    fs::path left = fs::current_path();
    InstrumentFolder() {
        fs::remove_all(folder);
        fs::create_directories(folder / "pats" / "Tone_000");
        fs::current_path(scratch_folder());
    }
    ~InstrumentFolder() {
        fs::current_path(left);
        fs::remove_all(folder);
    }
    std::string write(const std::string& name, const Bytes& bytes) const {
        EXPECT_TRUE(write_bytes(folder / name, bytes));
        return (folder / name).string();
    }
    std::string config(const std::string& text) const { return write("timidity.cfg", Bytes(text.begin(), text.end())); }
};

TEST(InstrumentsCheck, FindsEachPatchWhereTimidityDoesAndNamesTheFileAtFault) {
    const InstrumentFolder here;
    const Bytes good = gus_patch({patch_sample(tone(2000))});
    here.write("pats/Tone_000/piano.pat", good);
    std::string file, why;
    const std::string pats = (here.folder.filename() / "pats").string();
    // In a dir folder, and with ".pat" added; in the configuration's own folder.
    EXPECT_TRUE(check_instruments(here.config("dir " + pats + "\nbank 0\n0 Tone_000/piano\n").c_str(),
                                  MIX_DEFAULT_FREQUENCY, file, why))
        << file << ": " << why;
    EXPECT_TRUE(
        check_instruments(here.config("bank 0\n0 pats/Tone_000/piano.pat\n").c_str(), MIX_DEFAULT_FREQUENCY, file, why))
        << file << ": " << why;

    const std::string config = here.config("dir " + pats + "\nbank 0\n0 Tone_000/piano.pat\n1 Tone_000/gone.pat\n");
    EXPECT_FALSE(check_instruments(config.c_str(), MIX_DEFAULT_FREQUENCY, file, why));
    EXPECT_EQ(file, config);
    EXPECT_EQ(why, "line 4 names the patch Tone_000/gone.pat, which is not in the working folder or " + pats + ", " +
                       (here.folder / "").string());

    here.write("pats/Tone_000/cut.pat", Bytes(good.begin(), good.begin() + 300));
    EXPECT_FALSE(check_instruments(here.config("dir " + pats + "\nbank 0\n0 Tone_000/cut.pat\n").c_str(),
                                   MIX_DEFAULT_FREQUENCY, file, why));
    EXPECT_EQ(file, (fs::path(pats) / "Tone_000/cut.pat").string());
    EXPECT_EQ(why, "the patch is cut short");

    // Timidity opens the first it finds, even a folder.
    EXPECT_FALSE(check_instruments(here.config("bank 0\n0 pats\n").c_str(), MIX_DEFAULT_FREQUENCY, file, why));
    EXPECT_EQ(why, "not a regular file but a folder");

    const std::string broken = here.config("bank 0\n0 a.pat amp=-3\n");
    EXPECT_FALSE(check_instruments(broken.c_str(), MIX_DEFAULT_FREQUENCY, file, why));
    EXPECT_EQ(file, broken);
    EXPECT_EQ(why, "line 2: amp= must be a whole number from 0 to 800");
}

// Every instrument of Debian's freepats, with its own configuration, as a player may point Timidity at it.
TEST(InstrumentsCheck, TakesEveryPatchOfFreepats) {
#ifdef BRAMBIT_FREEPATS_CFG
    if (!fs::exists(BRAMBIT_FREEPATS_CFG)) GTEST_SKIP() << BRAMBIT_FREEPATS_CFG << " is not installed";
    std::string file, why;
    EXPECT_TRUE(check_instruments(BRAMBIT_FREEPATS_CFG, MIX_DEFAULT_FREQUENCY, file, why)) << file << ": " << why;
#else
    GTEST_SKIP() << "the build names no freepats configuration";
#endif
}

}  // namespace
