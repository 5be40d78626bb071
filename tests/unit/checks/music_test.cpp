#include "checks/checks.h"

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
#include "checked_tune.h"
#endif

#include "files.h"
#include "support.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace game;
using namespace test;

namespace {

// Debian's freepats, as SDL_mixer's Timidity reads them: the build's setting.
constexpr const char* TIMIDITYCFG = BRAMBIT_FREEPATS_CFG;

// A tune for a check, and the line it is refused with; null where it is taken.
struct TuneCase {
    const char* name;
    Bytes file;
    const char* why;
};

// Every tune the synthesizer's player cannot load, or ends at once, or cannot pace: both the check of the
// file and the synthesizer itself must refuse it, and both must take the fair ones.
TEST(TuneCheck, RefusesWhatTheSynthesizerCannotPlayAndTakesWhatItCan) {
    const Bytes half_second = {0x00, char(0x90), 0x3C, 0x64, 0x60, 0x3C, 0x00};
    std::vector<Bytes> many_tracks(128, chunk("MTrk", with_end(NOTES)));
    std::vector<Bytes> most_tracks(127, chunk("MTrk", with_end(NOTES)));
    const struct {
        const char* name;
        Bytes file;
        bool plays;
    } cases[] = {
        {"the shipped tune", read_bytes(MUSICFILE), true},
        {"two seconds of notes", midi({chunk("MTrk", with_end(NOTES))}, 0), true},
        {"127 tracks", midi(most_tracks), true},
        {"a quicker tempo from another track, one second", midi({chunk("MTrk", with_end(tempo(250000))),
                                                                 chunk("MTrk", with_end(NOTES))}), true},
        {"an unknown chunk after the last track", midi({chunk("MTrk", with_end(NOTES)), chunk("XFIH", {1})}, 1, 1), true},
        {"bytes after the last track", cat(midi({chunk("MTrk", with_end(NOTES))}), Bytes{0x00, 0x01, 'z', 'z'}), true},
        {"one byte after the last track", cat(midi({chunk("MTrk", with_end(NOTES))}), Bytes{0x00}), true},
        {"a chunk claiming more than the file after the last track",
         cat(midi({chunk("MTrk", with_end(NOTES))}), chunk("XFIH", {1}, 400)), true},
        {"a track beyond the header's count", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", NOTES)}, 0, 1), true},
        {"a last track without its end", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", NOTES)}), true},
        {"a first track without its end", midi({chunk("MTrk", NOTES), chunk("MTrk", with_end(NOTES))}), true},
        {"events after the end of a track", midi({chunk("MTrk", cat(with_end(NOTES), NOTES))}), true},
        {"a single-track file whose header counts two",
         midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", with_end(NOTES))}, 0), true},
        {"data bytes above 127 in a note, a program change and a controller",
         midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0x92), char(0xBC), char(0xE4), 0x00, char(0xC3), char(0x85),
                                              0x00, char(0xB4), 0x07, char(0xFF)}, NOTES)))}), true},
        {"128 notes at once", midi({chunk("MTrk", with_end(burst(128)))}), true},
        {"100 notes under 20 volume changes", midi({chunk("MTrk", with_end(burst(100, 20)))}), true},
        {"512 volume changes with no note sounding", midi({chunk("MTrk", with_end(burst(0, 512)))}), true},
        {"every track only its end", midi({chunk("MTrk", END), chunk("MTrk", END)}), false},
        {"a tempo and nothing else", midi({chunk("MTrk", with_end(tempo(500000)))}), false},
        {"a tempo too quick for a second", midi({chunk("MTrk", with_end(tempo(200000))),
                                                 chunk("MTrk", with_end(NOTES))}), false},
        {"half a second", midi({chunk("MTrk", with_end(half_second))}), false},
        {"SMPTE time", midi({chunk("MTrk", with_end(NOTES))}, 1, 1, 0xE728), false},
        {"an unknown chunk before the last track",
         midi({chunk("MTrk", with_end(NOTES)), chunk("XFIH", {1, 2, 3}), chunk("MTrk", with_end(NOTES))}), false},
        {"128 tracks", midi(many_tracks), false},
        {"a header of eight bytes", cat(Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0, 0},
                                        chunk("MTrk", with_end(NOTES))), false},
        {"an escaped system exclusive event", midi({chunk("MTrk", cat(Bytes{0x00, char(0xF7), 0x01, 0x00},
                                                                      with_end(NOTES)))}), false},
        {"an end of track with data", midi({chunk("MTrk", cat(NOTES, Bytes{0x00, char(0xFF), 0x2F, 0x01, 0x00}))}),
         false},
        {"a track without its end whose last events the player drops (found by fuzzing)",
         midi({chunk("MTrk", cat(half_second, Bytes{char(0x81), char(0x80), 0x00, char(0xFF), 0x59, 0x02, 0x00, 0x00}))}),
         false},
        {"a last track whose note runs past the file", midi({chunk("MTrk", cat(NOTES, Bytes{0x00, char(0x90), 0x3C}))}),
         false},
        {"fewer tracks than the header counts", midi({chunk("MTrk", with_end(NOTES))}, 1, 2), false},
        {"tempo, system exclusive and an unknown chunk after the tracks",
         midi({chunk("MTrk", with_end(tempo(500000))), chunk("MTrk", with_end(Bytes{0x00, char(0xF0), 0x03, 0x7E, 0x7F, char(0xF7)})),
               chunk("MTrk", with_end(NOTES)), chunk("XFIH", {1, 2, 3})}, 1, 3), true},
        {"running status with nothing to run on", midi({chunk("MTrk", with_end(Bytes{0x00, 0x3C, 0x64}))}), false},
        {"no tracks", midi({}, 1, 0), false},
        {"an unknown format", midi({chunk("MTrk", with_end(NOTES))}, 3), false},
    };
    for (const auto& c : cases) {
        const char* structure = check_midi(bytes_of(c.file), c.file.size(), Synthesizer::fluidsynth);
        const char* synthesizer = check_tune_with_synthesizer(bytes_of(c.file), c.file.size(), false);
        EXPECT_EQ(structure == nullptr, c.plays) << c.name << ": " << (structure ? structure : "taken");
#ifdef BRAMBIT_HAVE_FLUIDSYNTH
        EXPECT_EQ(synthesizer == nullptr, c.plays) << c.name << ": " << (synthesizer ? synthesizer : "taken");
#else
        EXPECT_EQ(synthesizer, nullptr) << c.name;
#endif
    }
}

// Timidity, the synthesizer of the browser and Windows builds, reads a track until its end-of-track event,
// whatever the chunk's length, and takes no single-track file with more tracks: for it the check refuses
// what FluidSynth plays, saying so, and takes the rest as FluidSynth does.
TEST(TuneCheck, RefusesForTimidityWhatItCannotRead) {
    const char* const no_end = "a track has no end-of-track event, which Timidity, the synthesizer of this build, needs";
    const TuneCase cases[] = {
        {"the shipped tune", read_bytes(MUSICFILE), nullptr},
        {"bytes after the last track", cat(midi({chunk("MTrk", with_end(NOTES))}), Bytes{0x00, 0x01, 'z', 'z'}), nullptr},
        {"a track beyond the header's count", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", NOTES)}, 0, 1), nullptr},
        {"events after the end of a track", midi({chunk("MTrk", cat(with_end(NOTES), NOTES))}), nullptr},
        {"data bytes above 127", midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0x92), char(0xBC), char(0xE4)}, NOTES)))}),
         nullptr},
        {"a last track without its end", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", NOTES)}), no_end},
        {"a first track without its end", midi({chunk("MTrk", NOTES), chunk("MTrk", with_end(NOTES))}), no_end},
        {"a single-track file whose header counts two", midi({chunk("MTrk", with_end(NOTES)), chunk("MTrk", with_end(NOTES))}, 0),
         "a single-track (format 0) file whose header counts more tracks, which Timidity, the synthesizer of this build, "
         "refuses"},
        {"a wait of 32767 ticks between two notes", midi({chunk("MTrk", with_end(cat(NOTES, wait_then_note(32767))))}),
         nullptr},
        {"a wait of 50000 ticks between two notes, over its clock (found by fuzzing)",
         midi({chunk("MTrk", with_end(cat(NOTES, wait_then_note(50000))))}),
         "it waits longer between two events than Timidity, the synthesizer of this build, can count"},
        {"a wait of 50000 ticks before a last event that is a volume change (found by fuzzing)",
         midi({chunk("MTrk", with_end(cat(NOTES, Bytes{char(0x83), char(0x86), 0x50, char(0xB2), 0x07, 0x40})))}),
         "it waits longer between two events than Timidity, the synthesizer of this build, can count"},
        {"the wait spread over two tracks", midi({chunk("MTrk", with_end(cat(NOTES, wait_then_note(30000)))),
                                                  chunk("MTrk", with_end(cat(NOTES, wait_then_note(60000))))}),
         nullptr},
        {"14 hours at the slowest tempo, a tick a quarter note",
         midi({chunk("MTrk", with_end(cat(tempo(0xFFFFFF), cat(wait_then_note(0), cat(wait_then_note(1000),
                                                                                    wait_then_note(2000))))))},
              0, 1, 1),
         "it lasts longer than Timidity, the synthesizer of this build, can count"},
    };
    // Timidity itself, with Debian's freepats, where they are installed: the mixer's FluidSynth, left without
    // a soundfont, passes the tune on to it.
    SDL_RWops* patches = SDL_RWFromFile(TIMIDITYCFG, "rb");
    const bool timidity = patches != nullptr;
    const ScopedEnv no_soundfont("SDL_SOUNDFONTS", "");
    if (timidity) {
        SDL_RWclose(patches);
        ASSERT_TRUE(Mix_SetTimidityCfg(TIMIDITYCFG));
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
        ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, AUDIOBUFFER), 0);
        Mix_SetSoundFonts(nullptr);
    }
    for (const auto& c : cases) {
        const char* why = check_midi(bytes_of(c.file), c.file.size(), Synthesizer::timidity);
        EXPECT_STREQ(why, c.why) << c.name;
        if (!timidity) continue;
        Mix_Music* music = Mix_LoadMUSType_RW(SDL_RWFromConstMem(c.file.data(), int(c.file.size())), MUS_MID, 1);
        EXPECT_EQ(music != nullptr, why == nullptr) << c.name;
        if (music) Mix_FreeMusic(music);
    }
    if (timidity) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// Too many voices, or too many changes to them, at once: the synthesizer would drop the excess with a
// warning each on every repeat. Its player loads and plays such tunes, so the check of the file alone finds them.
TEST(TuneCheck, RefusesMoreAtOnceThanTheSynthesizerTakes) {
    const TuneCase cases[] = {
        {"129 notes at once", midi({chunk("MTrk", with_end(burst(129)))}),
         "it starts more notes at once than the synthesizer can voice"},
        {"128 notes under 48 volume changes", midi({chunk("MTrk", with_end(burst(128, 48)))}),
         "it changes more at once than the synthesizer can take"},
        {"notes spread over two tracks", midi({chunk("MTrk", with_end(burst(100))), chunk("MTrk", with_end(burst(100)))}),
         "it starts more notes at once than the synthesizer can voice"},
        // Once seen to take the audio thread for seconds and print a hundred megabytes of warnings.
        {"1000 GM System On at one tick under 16 notes", midi({chunk("MTrk", with_end(flood(GM_SYSTEM_ON, 1000, 16)))}),
         "it changes more at once than the synthesizer can take"},
        {"16000 GM2 System On at one tick", midi({chunk("MTrk", with_end(flood(GM2_SYSTEM_ON, 16000)))}),
         "it changes more at once than the synthesizer can take"},
        {"300 GM System On at one tick", midi({chunk("MTrk", with_end(flood(GM_SYSTEM_ON, 300)))}),
         "it changes more at once than the synthesizer can take"},
        {"1000 resets of all controllers under 16 notes",
         midi({chunk("MTrk", with_end(flood(RESET_ALL_CONTROLLERS, 1000, 16)))}),
         "it changes more at once than the synthesizer can take"},
        {"16000 text events at one tick", midi({chunk("MTrk", with_end(flood({char(0xFF), 0x01, 0x01, 'a'}, 16000)))}),
         "it changes more at once than the synthesizer can take"},
        {"200 GM System On with no note sounding", midi({chunk("MTrk", with_end(flood(GM_SYSTEM_ON, 200)))}), nullptr},
        {"4000 resets of all controllers with no note sounding",
         midi({chunk("MTrk", with_end(flood(RESET_ALL_CONTROLLERS, 4000)))}), nullptr},
        {"4000 text events at one tick under 16 notes",
         midi({chunk("MTrk", with_end(flood({char(0xFF), 0x01, 0x01, 'a'}, 4000, 16)))}), nullptr},
    };
    for (const auto& c : cases) {
        const char* why = check_midi(bytes_of(c.file), c.file.size());
        EXPECT_STREQ(why, c.why) << c.name;
    }
    // The same 200 notes spread over a second are fair: "at once" is by time, not by tick.
    Bytes spread;
    for (int i = 0; i < 200; ++i) spread = cat(spread, Bytes{char(i ? 1 : 0), char(0x90 | (i % 8)), char(20 + i % 100), 0x64});
    const Bytes file = midi({chunk("MTrk", with_end(cat(spread, Bytes{char(0x83), 0x00, char(0xB0), 0x7B, 0x00})))});
    EXPECT_EQ(check_midi(bytes_of(file), file.size()), nullptr);
}

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
// Played for a game's length with the game's soundfont, a tune whose notes the soundfont voices in layers can
// run out of voices below the limit on notes, and changes to voices that fade can overflow the synthesizer's
// queue; all of them pass the check of the file. Instruments the soundfont lacks are replaced, and are no fault.
TEST(TuneCheck, WithTheSoundfontRefusesWhatMakesTheSynthesizerDropVoicesOrChanges) {
    if (SDL_RWops* soundfont = SDL_RWFromFile(SOUNDFONTFILE, "rb")) {
        SDL_RWclose(soundfont);
    } else {
        GTEST_SKIP() << SOUNDFONTFILE << " is not installed";
    }
    const char* const too_many = "it sounds more voices at once than the synthesizer has, with the soundfont's instruments";
    // Sixteen notes on the first channel, ended a tick later: their voices sound on as they fade, where the
    // check of the file counts them no longer.
    Bytes fading;
    for (int key = 30; key < 46; ++key) fading = cat(fading, Bytes{0x00, char(0x90), char(key), 0x64});
    for (int key = 30; key < 46; ++key) fading = cat(fading, Bytes{char(key == 30), char(0x80), char(key), 0x00});
    const Bytes resets_as_notes_fade = midi({chunk("MTrk", with_end(cat(fading, flood(RESET_ALL_CONTROLLERS, 200))))});
    const TuneCase cases[] = {
        {"the shipped tune", read_bytes(MUSICFILE), nullptr},
        {"128 notes of the piano", midi({chunk("MTrk", with_end(cat(program(0), burst(128))))}), nullptr},
        {"40 notes of the strings, five voices each", midi({chunk("MTrk", with_end(cat(program(48), burst(40))))}), nullptr},
        {"51 notes of the strings", midi({chunk("MTrk", with_end(cat(program(48), burst(51))))}), too_many},
        {"64 notes of the strings", midi({chunk("MTrk", with_end(cat(program(48), burst(64))))}), too_many},
        {"a bank the soundfont lacks",
         midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0xB0), 0x00, 0x05, 0x00, char(0xC0), 0x05}, NOTES)))}), nullptr},
        {"200 resets of all controllers as 16 notes fade", resets_as_notes_fade,
         "it changes more at once than the synthesizer can take"},
        {"a drum kit the soundfont lacks", midi({chunk("MTrk", with_end(cat(Bytes{0x00, char(0xC9), 0x01, 0x00, char(0x99),
                                                                            0x24, 0x64}, NOTES)))}), nullptr},
    };
    Mix_SetSoundFonts(SOUNDFONTFILE);
    for (const auto& c : cases) {
        EXPECT_EQ(check_midi(bytes_of(c.file), c.file.size(), Synthesizer::fluidsynth), nullptr) << c.name;
        const char* why = check_tune_with_synthesizer(bytes_of(c.file), c.file.size(), true);
        EXPECT_STREQ(why, c.why) << c.name;
    }
    Mix_SetSoundFonts(nullptr);
}
// What the build played, start-up need not play again: a tune the play refuses is taken unplayed where it was
// said to be checked before with exactly these files and this synthesizer, and played, and refused, with any
// other tune, soundfont (by its digest or by one byte of its file), synthesizer or list of soundfonts.
TEST(TuneCheck, PlaysAgainAnythingButWhatWasCheckedBefore) {
    if (!is_soundfont(SOUNDFONTFILE)) GTEST_SKIP() << SOUNDFONTFILE << " is not installed";
    const char* const too_many = "it sounds more voices at once than the synthesizer has, with the soundfont's instruments";
    const Bytes strings = midi({chunk("MTrk", with_end(cat(program(48), burst(64))))});
    Bytes soundfont = read_bytes(SOUNDFONTFILE);
    const std::string version = synthesizer_version();
    const CheckedTune checked = {true, file_digest(bytes_of(strings), strings.size()),
                                 file_digest(bytes_of(soundfont), soundfont.size()), version.c_str()};
    CheckedTune other_digest = checked;
    other_digest.soundfont[31] ^= 1;
    // One byte of the samples, in the middle of the file, other: the synthesizer loads it as before.
    soundfont[soundfont.size() / 2] ^= 1;
    const std::string other_file = (scratch_folder() / "other.sf2").string();
    ASSERT_TRUE(write_bytes(other_file, soundfont));
    const std::string twice = std::string(SOUNDFONTFILE) + ";" + SOUNDFONTFILE;
    const struct {
        const char* name;
        Bytes file;
        CheckedTune checked;
        const char* soundfonts;
        const char* why;
    } cases[] = {
        {"the tune checked before", strings, checked, SOUNDFONTFILE, nullptr},
        {"the same with a byte after its track", cat(strings, Bytes{0x00}), checked, SOUNDFONTFILE, too_many},
        {"another soundfont's digest", strings, other_digest, SOUNDFONTFILE, too_many},
        {"a soundfont file one byte other", strings, checked, other_file.c_str(), too_many},
        {"another synthesizer", strings, {true, checked.tune, checked.soundfont, "0.0.0"}, SOUNDFONTFILE, too_many},
        {"a second soundfont beside it", strings, checked, twice.c_str(), too_many},
        {"nothing checked", strings, {}, SOUNDFONTFILE, too_many},
    };
    for (const auto& c : cases) {
        Mix_SetSoundFonts(c.soundfonts);
        EXPECT_STREQ(check_tune_with_synthesizer(bytes_of(c.file), c.file.size(), true, c.checked), c.why) << c.name;
    }
    Mix_SetSoundFonts(nullptr);
}

// The build played the shipped tune with the game's soundfont, and start-up knows both files by their digests.
TEST(TuneCheck, TheBuildCheckedTheShippedTuneWithTheGamesSoundfont) {
    if (!is_soundfont(SOUNDFONTFILE)) GTEST_SKIP() << SOUNDFONTFILE << " is not installed";
    const Bytes tune = read_bytes(MUSICFILE);
    const Bytes soundfont = read_bytes(SOUNDFONTFILE);
    EXPECT_TRUE(CHECKEDTUNE.taken);
    EXPECT_EQ(CHECKEDTUNE.tune, file_digest(bytes_of(tune), tune.size()));
    EXPECT_EQ(CHECKEDTUNE.soundfont, file_digest(bytes_of(soundfont), soundfont.size()));
    EXPECT_EQ(CHECKEDTUNE.synthesizer, synthesizer_version());
}
#endif

// What start-up tells the player about a tune the check refuses: the reason names what is wrong. The last two
// FluidSynth loads all the same, so only the check is asked about them.
TEST(TuneCheck, RefusesNamingWhatIsWrong) {
    const struct {
        const char* name;
        Bytes file;
        const char* reason;  // a regular expression
    } cases[] = {
        {"every track only its end", midi({chunk("MTrk", END), chunk("MTrk", END)}), "the tune has no length.*"},
        {"a tempo and nothing else", midi({chunk("MTrk", with_end(tempo(500000)))}), "the tune has no length.*"},
        {"SMPTE time", midi({chunk("MTrk", with_end(NOTES))}, 1, 1, 0xE728), ".*SMPTE.*"},
        {"an unknown chunk between the tracks",
         midi({chunk("MTrk", with_end(NOTES)), chunk("XFIH", {1, 2, 3}), chunk("MTrk", with_end(NOTES))}),
         "a chunk that is not a track comes before the last track"},
        {"an escaped system exclusive event",
         midi({chunk("MTrk", cat(Bytes{0x00, char(0xF7), 0x01, 0x00}, with_end(NOTES)))}), ".*status byte.*"},
        {"a tempo event of the wrong length",
         midi({chunk("MTrk", cat(Bytes{0x00, char(0xFF), 0x51, 0x02, 0x07, 0x00}, with_end(NOTES)))}), ".*wrong length.*"},
        {"a track claiming more than the file", midi({chunk("MTrk", with_end(NOTES), 400)}), ".+"},
        {"a division of zero", midi({chunk("MTrk", with_end(NOTES))}, 1, 1, 0), ".+"},
    };
    for (const auto& c : cases) {
        const char* why = check_midi(bytes_of(c.file), c.file.size());
        EXPECT_TRUE(why && ::testing::Matcher<std::string>(::testing::MatchesRegex(c.reason)).Matches(why))
            << c.name << ": " << (why ? why : "taken") << ", not " << c.reason;
    }
}

// A tempo of zero leaves the player nothing to count time by; the synthesizer is never asked about it.
TEST(TuneCheck, RefusesATempoOfZero) {
    const Bytes file = midi({chunk("MTrk", cat(tempo(0), with_end(NOTES)))});
    EXPECT_STREQ(check_midi(bytes_of(file), file.size()), "a tempo of zero, which the synthesizer cannot follow");
}

}  // namespace
