#include "checks/checks.h"

#include "files.h"
#include "support.h"

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace game;
using namespace test;

namespace {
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
        {"a data chunk claiming more than the file holds, read to the file's end (its claim, once found by fuzzing, "
         "would last hours)", wav(44100, 1, 16, 800, {}, 0x7D022740), true},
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
    // Blocks of 32 bytes (8 channels of 32 bits); a part of one after them that reads as a chunk header.
    const Bytes wide = riff_chunk("fmt ", wav_format(8000, 8, 32));
    const Bytes part_block = {'L', 'I', 'S', 'T', 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes wide_plain = riff_wave({wide, riff_chunk("data", ramp(992))});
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
        // Streamed files, whose writer never came back to the sizes: linphone's ringback.wav and hello8000.wav
        // claim 0x7FFFF000 bytes of data.
        {"a data chunk claiming more than the file, RIFF size too", riff_wave({format, chunk_claiming("data", 4000, ramp(1000))}),
         nullptr, &plain},
        {"a streamed file's data size of 0x7FFFF000",
         riff_wave({format, chunk_claiming("data", 0x7FFFF000, ramp(1000))}, 0x7FFFF000 + 36), nullptr, &plain},
        {"a streamed file's sizes of 4 GiB",
         riff_wave({format, chunk_claiming("data", 0xFFFFFFFF, ramp(1000))}, 0xFFFFFFFF), nullptr, &plain},
        {"a streamed file cut inside a sample, read to its last whole one",
         riff_wave({format, chunk_claiming("data", 0xFFFFFFFF, cat(ramp(1000), Bytes{7}))}, 0xFFFFFFFF), nullptr,
         &plain},
        {"a streamed file whose part of a block reads as a chunk (found by fuzzing)",
         riff_wave({wide, chunk_claiming("data", 0xFFFFFFFF, cat(ramp(992), part_block))}, 0xFFFFFFFF), nullptr,
         &wide_plain},
        {"a chunk after the data cut short", riff_wave({format, samples, chunk_claiming("LIST", 400, Bytes(20, 'x'))}),
         "a chunk of the sound is cut short", nullptr},
        {"a format chunk cut short", riff_wave({chunk_claiming("fmt ", 400, wav_format(22050, 1, 16))}),
         "a chunk of the sound is cut short", nullptr},
        {"a streamed data chunk with no format before it", riff_wave({chunk_claiming("data", 0xFFFFFFFF, ramp(1000))}),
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
        fitted.resize(fit_riff_size(fitted.data(), fitted.size()));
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

}  // namespace
