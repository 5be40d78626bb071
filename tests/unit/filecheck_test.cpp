#include "checks/checks.h"

#include "files.h"
#include "support.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace game;
using namespace test;
namespace fs = std::filesystem;

namespace {

// Debian's freepats, as SDL_mixer's Timidity reads them.
constexpr const char* TIMIDITYCFG = "/etc/timidity/freepats.cfg";

const Uint8* bytes_of(const Bytes& b) {
    return reinterpret_cast<const Uint8*>(b.data());
}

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
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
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
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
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
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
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

// The mixer resamples a sound whole when it loads it: a few kilobytes at a rate of a few hertz once asked for
// hundreds of megabytes (found by fuzzing), so the length a sound claims is bounded.
TEST(SoundCheck, RefusesOtherFormatsAndSoundsLongerThanTheLimit) {
    const Bytes odd_chunk = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    Bytes big_endian = wav(8000, 1, 8, 800);
    big_endian[3] = 'X';
    const struct {
        const char* name;
        Bytes file;
        bool taken;
    } cases[] = {
        {"the shipped pick-up sound", read_bytes(PICKUPSOUNDFILE), true},
        {"the shipped game-over sound", read_bytes(GAMEOVERSOUNDFILE), true},
        {"two minutes at 8000 Hz", wav(8000, 1, 8, 960000), true},
        {"a little over two minutes at 8000 Hz", wav(8000, 1, 8, 960008), false},
        {"24696 bytes at 8 Hz", wav(8, 1, 16, 24696), false},
        {"a long sound behind an odd-sized chunk", wav(8, 2, 16, 4000, odd_chunk), false},
        {"a data chunk claiming more than the file holds (found by fuzzing)", wav(44100, 1, 16, 800, {}, 0x7D022740),
         false},
        {"a chunk before the format claiming more than the file holds",
         Bytes{'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 0, 0, 0, 0x40, 0, 0, 0, 0}, false},
        {"no channels, for the decoder to refuse", wav(8000, 0, 8, 800), true},
        {"an odd-sized chunk that ends the file, read past by the first check (found by fuzzing)",
         Bytes{'R', 'I', 'F', 'F', 15, 0, 0, 0, 'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c'}, true},
        {"an OGG file under a .wav name", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"a big-endian WAV file", big_endian, false},
    };
    for (const auto& c : cases) {
        const char* why = check_wav(bytes_of(c.file), c.file.size());
        EXPECT_EQ(why == nullptr, c.taken) << c.name << ": " << (why ? why : "taken");
    }
}

// The decoder under the mixer walks a WAV file's chunks up to the end its RIFF header claims, plays the
// first format and the first data chunk, and under the game's strict hint refuses a file that ends before
// that end. The check walks the same way, and with the RIFF size fitted to the file every sample of a file
// whose chunks are whole is played, as other players do; what the decoder would read differently from the
// check (a 1 kB file whose first format of 1 Hz claimed 375 MB) is refused.
TEST(SoundCheck, TheDecoderPlaysWhatTheCheckTookAndNothingElse) {
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, AUDIOBUFFER), 0) << Mix_GetError();
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    const Bytes format = riff_chunk("fmt ", wav_format(22050, 1, 16));
    const Bytes samples = riff_chunk("data", ramp(1000));
    const Bytes slow = riff_chunk("fmt ", wav_format(1, 1, 16));
    const Bytes plain = riff_wave({format, samples});
    const uint32_t over = uint32_t(plain.size() - 8 + 1000);
    // An odd-sized 8-bit sound, whose last chunk may go without its pad byte.
    const Bytes odd = riff_wave({riff_chunk("fmt ", wav_format(8000, 1, 8)), riff_chunk("data", Bytes(1001, 'x'))});
    const Bytes odd_unpadded = riff_wave({riff_chunk("fmt ", wav_format(8000, 1, 8)), riff_chunk("data", Bytes(1001, 'x'), false)},
                                         int64_t(odd.size()));
    const Bytes tag_after_the_end = cat(plain, Bytes{'i', 'd', '3', ' ', 0, 0, 0, 0x10, 'I', 'D', '3'});
    const struct {
        const char* name;
        Bytes file;
        const char* why;
        const Bytes* plays_as;  // the file whose sound it must decode to, where taken
    } cases[] = {
        {"a plain file", plain, nullptr, &plain},
        {"a RIFF size 1000 bytes over the file", riff_wave({format, samples}, over), nullptr, &plain},
        {"a RIFF size of 4 GiB", riff_wave({format, samples}, 0xFFFFFFFF), nullptr, &plain},
        {"a RIFF size of 0, for a length not known when the header was written", riff_wave({format, samples}, 0),
         nullptr, &plain},
        {"a RIFF size over the file and three stray bytes after the last chunk",
         cat(riff_wave({format, samples}, over), Bytes{1, 2, 3}), nullptr, &plain},
        {"an odd-sized LIST chunk before the format", riff_wave({riff_chunk("LIST", {'I', 'N', 'F', 'O', 'x'}), format, samples}),
         nullptr, &plain},
        {"an odd-sized last chunk without its pad byte", odd_unpadded, nullptr, &odd},
        {"the same with a RIFF size over the file", riff_wave({riff_chunk("fmt ", wav_format(8000, 1, 8)),
                                                               riff_chunk("data", Bytes(1001, 'x'), false)}, 5000),
         nullptr, &odd},
        {"a second data chunk, which the decoder ignores", riff_wave({format, samples, riff_chunk("data", ramp(50))}),
         nullptr, &plain},
        {"a chunk after the RIFF size claiming more than the file", tag_after_the_end, nullptr, &plain},
        {"a data chunk claiming more than the file, RIFF size too", riff_wave({format, chunk_claiming("data", 4000, ramp(1000))}),
         "a chunk of the sound is cut short", nullptr},
        {"a RIFF size 12 bytes short of the file, as a writer in the wild makes it",
         riff_wave({format, samples}, int64_t(plain.size() - 8 - 12)), nullptr, &plain},
        {"a RIFF size that ends inside a chunk header", riff_wave({format, samples}, int64_t(4 + format.size() + 4)),
         nullptr, &plain},
        {"a format of 1 Hz before the real one", riff_wave({slow, format, samples}), "the sound has two format chunks", nullptr},
        {"a format of 1 Hz after the data", riff_wave({format, samples, slow}), "the sound has two format chunks", nullptr},
        {"the data before the format", riff_wave({samples, format}), "the sound's data comes before its format", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* why = check_wav(bytes_of(c.file), c.file.size());
        if (c.why) {
            EXPECT_STREQ(why, c.why);
            continue;
        }
        ASSERT_EQ(why, nullptr) << why;
        std::vector<Uint8> fitted(c.file.begin(), c.file.end());
        fit_riff_size(fitted.data(), fitted.size());
        EXPECT_EQ(check_wav(fitted.data(), fitted.size()), nullptr) << "the fitted file is refused";
        Mix_Chunk* sound = Mix_LoadWAV_RW(SDL_RWFromConstMem(fitted.data(), int(fitted.size())), 1);
        Mix_Chunk* expected = Mix_LoadWAV_RW(SDL_RWFromConstMem(c.plays_as->data(), int(c.plays_as->size())), 1);
        ASSERT_NE(sound, nullptr) << Mix_GetError();
        ASSERT_NE(expected, nullptr) << Mix_GetError();
        EXPECT_EQ(sound->alen, expected->alen);
        EXPECT_EQ(std::memcmp(sound->abuf, expected->abuf, std::min(sound->alen, expected->alen)), 0);
        Mix_FreeChunk(sound);
        Mix_FreeChunk(expected);
    }
    Mix_CloseAudio();
    SDL_Quit();
}

TEST(PictureCheck, RefusesClaimsBeyondTheLimitsAndRowsOutsideTheFile) {
    const struct {
        const char* name;
        Bytes file;
        bool bmp;
        bool fits;
    } cases[] = {
        {"the shipped basket", read_bytes(BASKETFILE), true, true},
        {"a 2 x 2 plain BMP", bmp(2, 2, 24, Bytes(16)), true, true},
        {"a top-down BMP", bmp(2, -2, 32, Bytes(16)), true, true},
        {"4096 x 1024", bmp(4096, 1024, 1, Bytes(512 * 1024)), true, true},
        {"20000 x 20000", bmp(20000, 20000, 32, {}), true, false},
        {"4097 x 1", bmp(4097, 1, 1, Bytes(520)), true, false},
        {"2049 x 2048, over the pixel count", bmp(2049, 2048, 1, Bytes(264 * 2048)), true, false},
        {"zero wide", bmp(0, 2, 24, Bytes(16)), true, false},
        {"a depth of 7", bmp(2, 2, 7, Bytes(16)), true, false},
        {"rows cut short", bmp(2, 2, 24, Bytes(15)), true, false},
        {"bit fields", bmp(2, 2, 32, Bytes(16), 3), true, true},
        {"run lengths of 8 bits", bmp(2, 2, 8, Bytes(16), 1), true, true},
        {"run lengths of 8 bits in a 24-bit picture, drawn as garbage", bmp(2, 2, 24, Bytes(16), 1), true, false},
        {"a JPEG inside, drawn as garbage", bmp(2, 2, 24, Bytes(16), 4), true, false},
        {"a PNG inside, drawn as garbage", bmp(2, 2, 24, Bytes(16), 5), true, false},
        {"the shipped apple", read_bytes(APPLEFILE), false, true},
        {"a 4096 x 1024 PNG", png(4096, 1024, {png_chunk("IDAT", zlib_stored(Bytes(1024 * 4097, 0)))}, 0), false, true},
        {"a 60000 x 60000 PNG", png(60000, 60000), false, false},
        {"a PNG of zero height", png(10, 0), false, false},
        {"a PNG of 2^31 width", png(0x80000000u, 1), false, false},
    };
    for (const auto& c : cases) {
        const char* why = check_picture(c.bmp ? PictureFormat::bmp : PictureFormat::png, bytes_of(c.file), c.file.size());
        EXPECT_EQ(why == nullptr, c.fits) << c.name << ": " << (why ? why : "taken");
    }
}

// What SDL_image would stop at, or draw after libpng's warning on stderr, is refused by the check first,
// in libpng's own words: SDL_image's are only "Error reading the PNG file.".
TEST(PictureCheck, RefusesADamagedPngWithWhatTheDecoderFindsWrong) {
    // 2 x 2 in RGBA: two rows of a filter byte and eight bytes, kept by zlib uncompressed, so that each byte
    // of the image data is where the test puts it.
    const Bytes picture = png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(18, 0)))});
    const size_t zlib_checksum = 2 + 1 + 4 + 18 + 3;
    const std::string damaged = "the PNG decoder finds it damaged: ";
    const struct {
        const char* name;
        Bytes file;
        const char* why;
    } cases[] = {
        {"a whole picture", picture, nullptr},
        {"a broken checksum of the header", png_with_byte(picture, "IHDR", 3, 3, false), "IHDR: CRC error"},
        {"a broken checksum of the image data", png_with_byte(picture, "IDAT", zlib_checksum + 1, 0, false), "IDAT: CRC error"},
        {"a bit depth of 7", png_with_byte(picture, "IHDR", 8, 7),
         "Invalid IHDR data (Invalid color type/bit depth combination in IHDR)"},
        {"colour type 5", png_with_byte(picture, "IHDR", 9, 5), "Invalid IHDR data (Invalid color type in IHDR)"},
        {"compression method 1", png_with_byte(picture, "IHDR", 10, 1),
         "Invalid IHDR data (Unknown compression method in IHDR)"},
        {"filter method 1", png_with_byte(picture, "IHDR", 11, 1), "Invalid IHDR data (Invalid filter method in IHDR)"},
        {"interlace method 2", png_with_byte(picture, "IHDR", 12, 2),
         "Invalid IHDR data (Unknown interlace method in IHDR)"},
        {"a broken zlib header", png_with_byte(picture, "IDAT", 0, 0x79), "IDAT: incorrect header check"},
        {"a broken zlib checksum, which SDL_image draws after libpng's warning",
         png_with_byte(picture, "IDAT", zlib_checksum, 0x55), "IDAT: incorrect data check"},
        {"a row filter of 5", png_with_byte(picture, "IDAT", 7, 5), "bad adaptive filter value"},
        {"one row of two", png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(9, 0)))}), "Not enough image data"},
        {"a palette picture without its palette", png(2, 2, {png_chunk("IDAT", zlib_stored(Bytes(6, 0)))}, 3),
         "IDAT: Missing PLTE before IDAT"},
    };
    for (const auto& c : cases) {
        const char* why = check_picture(PictureFormat::png, bytes_of(c.file), c.file.size());
        if (!c.why) {
            EXPECT_EQ(why, nullptr) << c.name << ": " << why;
        } else {
            EXPECT_EQ(why ? why : "taken", damaged + c.why) << c.name;
        }
    }
}

// A damaged or odd chunk that the decoder has no use for (text, a colour profile, a transparency that does not
// fit) only makes libpng warn, on stderr: the game hands SDL_image the picture without it.
TEST(PictureCheck, KeepsOnlyTheChunksTheDecoderUses) {
    Bytes text = png_chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
    text.back() = char(text.back() ^ 1);  // its checksum broken
    const Bytes palette = png_chunk("PLTE", {0, 0, 0, char(255), char(255), char(255)});
    const Bytes transparency = png_chunk("tRNS", {0});
    const Bytes data = png_chunk("IDAT", zlib_stored(Bytes(6, 0)));
    const Bytes plain = png(2, 2, {palette, transparency, data}, 3);
    Bytes broken_transparency = transparency;
    broken_transparency.back() = char(broken_transparency.back() ^ 1);
    const Bytes rgba = png(1, 1, {png_chunk("IDAT", zlib_stored(Bytes(5, 0)))});
    const struct {
        const char* name;
        Bytes file;
        const Bytes& used;
    } cases[] = {
        {"a text chunk whose checksum is broken", png(2, 2, {text, palette, transparency, data}, 3), plain},
        {"junk after the end", cat(plain, Bytes{1, 2, 3}), plain},
        // Dropped by libpng with a warning each: the picture is the same without them.
        {"a transparency chunk whose checksum is broken", png(2, 2, {palette, broken_transparency, data}, 3),
         png(2, 2, {palette, data}, 3)},
        {"a transparency chunk in a picture with an alpha channel",
         png(1, 1, {png_chunk("tRNS", {0, 0, 0, 0, 0, 0}), png_chunk("IDAT", zlib_stored(Bytes(5, 0)))}), rgba},
        {"a second transparency chunk", png(2, 2, {palette, transparency, transparency, data}, 3), plain},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_picture(PictureFormat::png, bytes_of(c.file), c.file.size()), nullptr) << c.name << ": only warned of";
        const PreparedPicture prepared = prepare_picture(PictureFormat::png, bytes_of(c.file), c.file.size());
        EXPECT_EQ(prepared.bytes, std::vector<Uint8>(c.used.begin(), c.used.end())) << c.name;
        EXPECT_EQ(prepared.colour_key, -1) << c.name;
    }
}

TEST(PictureCheck, TellsAPlain32BitBmpFromOneWithAnAlphaMask) {
    const struct {
        const char* name;
        Bytes file;
        bool opaque;
    } cases[] = {
        {"32 bits without masks", bmp(1, 1, 32, Bytes(4)), true},
        {"24 bits", bmp(1, 1, 24, Bytes(4)), false},
        {"32 bits with an alpha mask", bmp(1, 1, 32, Bytes(4), 3), false},
        {"the shipped basket", read_bytes(BASKETFILE), false},
    };
    for (const auto& c : cases) {
        const PreparedPicture prepared = prepare_picture(PictureFormat::bmp, bytes_of(c.file), c.file.size());
        EXPECT_EQ(prepared.opaque, c.opaque) << c.name;
        EXPECT_EQ(prepared.bytes, std::vector<Uint8>(c.file.begin(), c.file.end())) << c.name;
    }
}

// The file SDL_image decodes in place of a grey PNG with a transparent grey: the same chunks, the tRNS one
// left out, and the grey it named as the key.
TEST(PictureCheck, TakesTheTransparentGreyOutOfAGreyPngOnly) {
    const Bytes grey = grey_png({{0, 60}}, 60);
    const Bytes junk_after_the_end = cat(grey, Bytes{0x11, 0, 0, 0, 2, 't', 'R', 'N', 'S', 0, 0x3C, 0x59});
    const struct {
        const char* name;
        Bytes file;
        int key;
    } cases[] = {
        {"a grey PNG with a transparent grey", grey, 60},
        // Found by fuzzing: the bytes after IEND were read as a chunk claiming gigabytes.
        {"the same with junk after its end", junk_after_the_end, 60},
        {"an RGBA PNG", read_bytes(APPLEFILE), -1},
        {"a PNG cut short", Bytes(grey.begin(), grey.end() - 13), -1},
    };
    for (const auto& c : cases) {
        const PreparedPicture prepared = prepare_picture(PictureFormat::png, bytes_of(c.file), c.file.size());
        const std::vector<Uint8>& plain = prepared.bytes;
        EXPECT_EQ(prepared.colour_key, c.key) << c.name;
        if (c.key < 0) continue;
        // Everything but the 14 bytes of the tRNS chunk, up to and with IEND.
        ASSERT_EQ(plain.size(), grey.size() - 14) << c.name;
        EXPECT_EQ(check_picture(PictureFormat::png, plain.data(), plain.size()), nullptr) << c.name;
        EXPECT_TRUE(std::equal(plain.end() - 12, plain.end(), bytes_of(grey) + grey.size() - 12)) << c.name;
    }
}

TEST(FontCheck, KnowsEveryCharacterTheGameDrawsAndFindsTheOnesAFontLacks) {
    const std::string drawn = characters_drawn();
    for (char c : std::string("Zovoreri Press p or Space key to start. Score: Top Score: Time: 0123456789-,")) {
        EXPECT_NE(drawn.find(c), std::string::npos) << c;
    }
    ASSERT_EQ(TTF_Init(), 0);
    const Bytes whole = read_bytes(FONTFILE);
    const Bytes lacking = font_without(whole, '0', '9');
    TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(whole.data(), int(whole.size())), 1, 30);
    TTF_Font* without_digits = TTF_OpenFontRW(SDL_RWFromConstMem(lacking.data(), int(lacking.size())), 1, 30);
    ASSERT_TRUE(font && without_digits);
    EXPECT_EQ(missing_glyphs(font, drawn), "");
    const std::string missing = missing_glyphs(without_digits, drawn);
    EXPECT_NE(missing.find("0123456789"), std::string::npos) << missing;
    EXPECT_EQ(missing.find('Z'), std::string::npos) << missing;
    TTF_CloseFont(font);
    TTF_CloseFont(without_digits);
    TTF_Quit();
}

// A font can have every character and still show nothing, or show it over its neighbours, or too large for
// the places the screens give its lines.
TEST(FontCheck, RefusesAFontWhoseTextWouldBeUnseenOrNotFit) {
    ASSERT_EQ(TTF_Init(), 0);
    const Bytes whole = read_bytes(FONTFILE);
    const Bytes no_outlines = font_without_outlines(whole);
    const Bytes giant_outlines = font_with_outlines_scaled(whole, 4);
    const Bytes twice_as_large = font_with_em(whole, 1024);
    const struct {
        const char* name;
        const Bytes& file;
        int size;
        const char* why;
    } cases[] = {
        {"the shipped font", whole, FONTSIZE, nullptr},
        {"no outlines", no_outlines, FONTSIZE,
         "the font draws nothing for \",-.0123456789:PSTZaceikmoprstvy\": its glyphs have no outlines"},
        {"outlines four times the size of its lines", giant_outlines, FONTSIZE,
         "the font's outlines for \"-0123456789:PSTZaceikmoprstvy\" are far larger than its lines, so its text would overlap"},
        {"everything twice as large", twice_as_large, FONTSIZE,
         "a line of its text is 70 pixels high, more than the 40 between the score lines"},
        {"the largest size whose prompt ends inside the window", whole, 31, nullptr},
        {"a size whose prompt runs past the window", whole, 33, "the start prompt is 551 pixels wide and would run past the window's edge"},
        {"a size whose lines are 41 pixels high", whole, 35, "a line of its text is 41 pixels high, more than the 40 between the score lines"},
    };
    for (const auto& c : cases) {
        TTF_Font* font = TTF_OpenFontRW(SDL_RWFromConstMem(c.file.data(), int(c.file.size())), 1, c.size);
        ASSERT_NE(font, nullptr) << c.name;
        EXPECT_EQ(missing_glyphs(font, characters_drawn()), "") << c.name;
        const char* why = check_font(font);
        if (c.why) {
            EXPECT_STREQ(why, c.why) << c.name;
        } else {
            EXPECT_EQ(why, nullptr) << c.name << ": " << why;
        }
        TTF_CloseFont(font);
    }
    TTF_Quit();
}

TEST(ReadAsset, ReadsARegularFileWholeAndNothingLargerThanTheLimit) {
    // Closed before it is read: Windows may refuse to open a file another handle has open.
    const std::string name = (fs::temp_directory_path() / "brambit-read-XXXXXX").string();
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "RIFF", 4), 4);
    ASSERT_EQ(close(fd), 0);
    std::vector<Uint8> bytes;
    std::string why;
    EXPECT_TRUE(read_asset_file(path.data(), bytes, why)) << why;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "RIFF");
    // A sparse file claims the size without taking the disk.
    fs::resize_file(path.data(), ASSETMAXBYTES + 1);
    EXPECT_FALSE(read_asset_file(path.data(), bytes, why));
    EXPECT_EQ(why, "the file is larger than 64 MiB, more than any asset needs");
    EXPECT_TRUE(bytes.empty());
    fs::remove(path.data());
}

}  // namespace
