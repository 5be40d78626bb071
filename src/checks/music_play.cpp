#include "checks.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#include <gcrypt.h>
#endif

namespace game {

bool is_soundfont(const char* path) {
    // SF2 or SF3: a RIFF file of form sfbk.
    char head[12] = {};
    SDL_RWops* opened = SDL_RWFromFile(path, "rb");
    const bool soundfont = opened && SDL_RWread(opened, head, 1, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
                           std::memcmp(head + 8, "sfbk", 4) == 0;
    if (opened) SDL_RWclose(opened);
    return soundfont;
}

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
namespace {

// The rate the check plays a game's length at: the lowest the synthesizer takes, for speed. Voices last as
// many seconds at any rate, and the blocks of sound are kept as long as the mixer's.
constexpr int CHECKRATE = 8000;  // sample frames a second
// The mixer's period at that rate, in the synthesizer's own pieces of 64 frames and at least one: a small
// buffer at the low rate comes to less than a piece.
constexpr int CHECKBLOCK = std::max(64, AUDIOBUFFER * CHECKRATE / MIX_DEFAULT_FREQUENCY / 64 * 64);  // sample frames

constexpr int LOGLEVELS[] = {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG};

// What the synthesizer says while the tune check plays: its first error, instead of its own line on stderr,
// and whether it dropped voices or voice changes.
std::string synthesizer_error;
bool voices_dropped = false;
bool changes_dropped = false;

void keep_complaint(int level, const char* message, void*) {
    if (!message) return;
    if (level <= FLUID_ERR && synthesizer_error.empty()) synthesizer_error = message;
    if (std::strstr(message, "Failed to allocate")) voices_dropped = true;
    if (std::strstr(message, "Ringbuffer full")) changes_dropped = true;
}

void nothing_said(int, const char*, void*) {}

// The soundfonts the mixer is told of (Mix_GetSoundFonts, walked as the mixer walks it), as its synthesizer
// will load them: those that are soundfonts, and every path it was told of, for the player's line.
struct Soundfonts {
    std::vector<std::string> found;
    std::string tried;
};

Soundfonts mixers_soundfonts() {
    Soundfonts soundfonts;
    Mix_EachSoundFont(
        [](const char* path, void* data) {
            auto* into = static_cast<Soundfonts*>(data);
            if (is_soundfont(path)) into->found.emplace_back(path);
            into->tried += (into->tried.empty() ? "" : ", ") + std::string(path);
            return 0;
        },
        &soundfonts);
    return soundfonts;
}

// The tune loaded into a synthesizer of its own and playing, to be torn down with it. Without soundfonts it
// plays at the synthesizer's own rate; with them, at the check's, with nothing that only changes the sound.
class Playing {
public:
    Playing(const Uint8* p, size_t size, int loops, const std::vector<std::string>* soundfonts) {
        settings_ = new_fluid_settings();
        if (!settings_) return;
        if (soundfonts) {
            fluid_settings_setnum(settings_, "synth.sample-rate", double(CHECKRATE));
            // Neither effect changes which voices sound; both take time.
            fluid_settings_setint(settings_, "synth.reverb.active", 0);
            fluid_settings_setint(settings_, "synth.chorus.active", 0);
        }
        fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
        synth = new_fluid_synth(settings_);
        if (!synth) return;
        started = true;
        if (soundfonts) {
            fluid_synth_set_interp_method(synth, -1, FLUID_INTERP_NONE);
            // The mixer plays with whichever of them loads, as it does.
            bool any = false;
            for (const std::string& path : *soundfonts) any = fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED || any;
            if (!any) {
                cannot_load = soundfonts->empty() ? "" : soundfonts->front();
                return;
            }
        }
        player = new_fluid_player(synth);
        playing = player && fluid_player_add_mem(player, p, size) == FLUID_OK &&
                  fluid_player_set_loop(player, loops) == FLUID_OK && fluid_player_play(player) == FLUID_OK;
    }
    ~Playing() {
        if (player) {
            fluid_player_stop(player);
            delete_fluid_player(player);
        }
        if (synth) delete_fluid_synth(synth);
        if (settings_) delete_fluid_settings(settings_);
    }
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

    // Plays frames of silence into left and right.
    void write(std::vector<float>& left, std::vector<float>& right) {
        fluid_synth_write_float(synth, int(left.size()), left.data(), 0, 1, right.data(), 0, 1);
    }

    double rate = 44100.0;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;
    bool started = false;       // the synthesizer is there
    std::string cannot_load;    // a soundfont none of which loaded
    bool playing = false;       // the player took the tune and plays it

private:
    fluid_settings_t* settings_ = nullptr;
};

// Played once, without a soundfont: nothing sounds, but the player reads and paces the tune as it will
// in the game. A file it cannot read ends its playing at the first block; a fair tune's last tick comes
// no sooner than MUSICMINSECONDS.
const char* play_once(const Uint8* p, size_t size) {
    static std::string why;
    synthesizer_error.clear();
    Playing tune(p, size, 1, nullptr);
    const long wanted = long(tune.rate * MUSICMINSECONDS);
    long played = 0;
    bool loaded = false;
    int total_ticks = 0;
    if (tune.playing) {
        std::vector<float> left(64);
        std::vector<float> right(64);
        tune.write(left, right);
        played = 64;
        loaded = fluid_player_get_status(tune.player) == FLUID_PLAYER_PLAYING;
        total_ticks = fluid_player_get_total_ticks(tune.player);
        while (loaded && played <= wanted && fluid_player_get_current_tick(tune.player) < total_ticks) {
            tune.write(left, right);
            played += 64;
        }
    }
    if (loaded && total_ticks > 0 && played > wanted) return nullptr;
    if (!tune.player) {
        why = "the synthesizer did not start";
    } else if (!loaded) {
        why = "the synthesizer cannot read it" + (synthesizer_error.empty() ? "" : " (" + synthesizer_error + ")");
    } else if (total_ticks == 0) {
        why = "the synthesizer finds no length in it";
    } else {
        why = "the synthesizer plays it through in less than a second";
    }
    return why.c_str();
}

// Plays the tune as one game hears it, repeated for GAMETIME, with the soundfonts, in silence and as fast as
// the synthesizer goes. Voices it cannot give a note, or changes its queue cannot hold, would be dropped on
// every repeat in the game. Instruments the soundfont lacks are not: the synthesizer takes the nearest it has.
const char* play_a_game_long(const Uint8* p, size_t size, const std::vector<std::string>& soundfonts) {
    static std::string why;
    synthesizer_error.clear();
    voices_dropped = changes_dropped = false;
    Playing tune(p, size, -1, &soundfonts);
    if (!tune.started) return "the synthesizer did not start";
    if (!tune.cannot_load.empty()) {
        why = "the synthesizer cannot load the soundfont " + tune.cannot_load;
        return why.c_str();
    }
    if (!tune.playing) return "the synthesizer cannot read it with its soundfont";
    std::vector<float> left(CHECKBLOCK);
    std::vector<float> right(CHECKBLOCK);
    const long frames = long(GAMETIME * CHECKRATE);
    for (long played = 0; played < frames && !voices_dropped && !changes_dropped; played += CHECKBLOCK) {
        tune.write(left, right);
    }
    if (voices_dropped) return "it sounds more voices at once than the synthesizer has, with the soundfont's instruments";
    if (changes_dropped) return "it changes more at once than the synthesizer can take";
    return nullptr;
}

// The digest of the file at path, read a piece at a time: a soundfont runs to megabytes. False when it cannot
// be read through.
bool digest_of_file(const std::string& path, Digest& digest) {
    SDL_RWops* opened = SDL_RWFromFile(path.c_str(), "rb");
    if (!opened) return false;
    gcry_check_version(nullptr);
    gcry_md_hd_t hashing = nullptr;
    bool read = gcry_md_open(&hashing, GCRY_MD_SHA256, 0) == 0;
    std::vector<Uint8> piece(size_t(1) << 16);
    size_t got = 0;
    while (read && (got = SDL_RWread(opened, piece.data(), 1, piece.size())) > 0) gcry_md_write(hashing, piece.data(), got);
    // SDL_RWread says 0 at the end and on an error alike; only the end leaves the position at the size.
    read = read && SDL_RWtell(opened) == SDL_RWsize(opened);
    if (read) std::memcpy(digest.data(), gcry_md_read(hashing, GCRY_MD_SHA256), digest.size());
    if (hashing) gcry_md_close(hashing);
    SDL_RWclose(opened);
    return read;
}

// True when checked is this tune played with this soundfont (the file at path) on this synthesizer.
bool checked_before(const CheckedTune& checked, const Uint8* p, size_t size, const std::string& path) {
    if (!checked.taken || checked.tune != file_digest(p, size) || synthesizer_version() != checked.synthesizer) {
        return false;
    }
    Digest soundfont{};
    return digest_of_file(path, soundfont) && soundfont == checked.soundfont;
}

}  // namespace

Digest file_digest(const Uint8* p, size_t size) {
    gcry_check_version(nullptr);
    Digest digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), p, size);
    return digest;
}

std::string synthesizer_version() {
    return fluid_version_str();
}

const char* check_tune_with_synthesizer(const Uint8* p, size_t size, bool with_soundfonts, const CheckedTune& checked) {
    static std::string why;
    Soundfonts soundfonts;
    if (with_soundfonts) {
        // Without one, the mixer's last word would be about timidity.cfg, a file the player never heard of,
        // after lines of its own on stderr for a soundfont that is not one.
        soundfonts = mixers_soundfonts();
        if (soundfonts.found.empty()) {
            why = "no General MIDI soundfont to play it with (looked for " +
                  (soundfonts.tried.empty() ? "none" : soundfonts.tried) +
                  "); install one, for example the package timgm6mb-soundfont";
            return why.c_str();
        }
        if (soundfonts.found.size() == 1 && checked_before(checked, p, size, soundfonts.found.front())) return nullptr;
    }
    // The synthesizer's complaints go into the one line of the start-up failure, not onto stderr.
    fluid_log_function_t before[5];
    for (int level : LOGLEVELS) {
        before[level] = fluid_set_log_function(level, level <= FLUID_WARN ? keep_complaint : nullptr, nullptr);
    }
    const char* refusal = play_once(p, size);
    if (!refusal && with_soundfonts) refusal = play_a_game_long(p, size, soundfonts.found);
    for (int level : LOGLEVELS) fluid_set_log_function(level, before[level], nullptr);
    return refusal;
}

void quiet_synthesizer() {
    for (int level : LOGLEVELS) fluid_set_log_function(level, nothing_said, nullptr);
}
#else
std::string synthesizer_version() {
    return "";
}

const char* check_tune_with_synthesizer(const Uint8*, size_t, bool, const CheckedTune&) {
    return nullptr;
}

void quiet_synthesizer() {}
#endif

}  // namespace game
