#include "sound.h"

#include "platform.h"
#include "resources.h"
#include "settings.h"
#include "world.h"

#include <SDL.h>

#include <atomic>
#include <utility>

namespace game {

namespace {

enum class Device { unwatched, open, lost, reopening };

// Only the main thread changes the state; the threads below only raise flags and hand back a result.
Device device = Device::unwatched;
std::function<Mix_Music*()> make_music;
// What the mixer was opened with, asked for exactly on every reopen so that the loaded sounds still fit.
int rate = 0;
Uint16 format = 0;
int channels = 0;
double last_try = 0.0;
// A try that failed leaves the mixer closed, and its calls would touch what it has freed.
bool mixer_closed = false;
// Whether the tune should be playing: a new device starts it again.
bool music_wanted = false;

// Raised from SDL's audio thread: the opened device has gone (its server ended, its card was unplugged).
std::atomic<bool> removed{false};
// SDL_GetTicks when the mixer last mixed: a device that stops asking for sound is lost too.
std::atomic<Uint32> last_fed{0};

// The reopening thread's result: 0 while it runs, 1 when the device is open again, -1 when not yet.
std::atomic<int> reopened{0};
Mix_Music* new_music = nullptr;

// The audio thread's own: how far the mix has run ahead of the real time since it last caught up.
double mix_began = 0.0;
double mix_called = 0.0;
double seconds_mixed = 0.0;

// A device that takes sound as fast as it is made (ALSA's null device) would keep the audio thread mixing
// on a whole core; the mix is held to the real time, a little ahead, which no real device ever reaches.
void keep_to_real_time(int bytes) {
    const double now = real_steady_clock();
    if (now - mix_called > SOUNDAHEADSECONDS) {
        mix_began = now;
        seconds_mixed = 0.0;
    }
    seconds_mixed += double(bytes) / (double(rate) * channels * (SDL_AUDIO_BITSIZE(format) / 8));
    const double ahead = seconds_mixed - (now - mix_began);
    if (ahead > SOUNDAHEADSECONDS) hold_audio_thread(ahead - SOUNDAHEADSECONDS);
    mix_called = real_steady_clock();
}

int SDLCALL notice_removal(void*, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture) removed = true;
    return 0;
}

void SDLCALL note_fed(int, void*, int bytes, void*) {
    last_fed = SDL_GetTicks();
    keep_to_real_time(bytes);
}

void watch_feeding() {
    last_fed = SDL_GetTicks();
    Mix_RegisterEffect(MIX_CHANNEL_POST, note_fed, nullptr, nullptr);
}

// On its own thread, owning the mixer: closes what is left of the lost device and opens it anew, with its
// complaints kept off the terminal. A server that accepts and never answers keeps it here for good, and the
// game silent, as it would be anyway.
int SDLCALL reopen(void*) {
    quiet_sound_libraries(true);
    if (music) Mix_FreeMusic(music);
    music = nullptr;
    Mix_CloseAudio();
    bool open = Mix_OpenAudioDevice(rate, format, channels, AUDIOBUFFER, nullptr, 0) == 0;
    if (open) {
        new_music = make_music();
        watch_feeding();
    }
    quiet_sound_libraries(false);
    reopened = open ? 1 : -1;
    return 0;
}

bool starved() {
    const Uint32 fed = last_fed;
    return Sint32(SDL_GetTicks() - fed) > Sint32(SOUNDSTARVEDSECONDS * 1000);
}

}  // namespace

void watch_sound_device(std::function<Mix_Music*()> reload_music) {
    if (Mix_QuerySpec(&rate, &format, &channels) == 0) return;
    make_music = std::move(reload_music);
    SDL_AddEventWatch(notice_removal, nullptr);
    watch_feeding();
    device = Device::open;
}

void keep_sound_device() {
    if (device == Device::open && (removed || starved())) {
        device = Device::lost;
        // Tried at once: a device that went a while ago may be back already.
        last_try = steady_clock() - SOUNDRETRYSECONDS;
    }
    if (device == Device::lost && steady_clock() - last_try >= SOUNDRETRYSECONDS) {
        last_try = steady_clock();
        removed = false;
        reopened = 0;
        device = Device::reopening;
        SDL_Thread* worker = SDL_CreateThread(reopen, "brambit-sound", nullptr);
        if (worker) {
            SDL_DetachThread(worker);
        } else {
            device = Device::lost;
        }
    }
    if (device == Device::reopening && reopened != 0) {
        mixer_closed = reopened < 0;
        device = mixer_closed ? Device::lost : Device::open;
        if (!mixer_closed) {
            music = new_music;
            new_music = nullptr;
            if (music_wanted) start_music();
        }
    }
}

bool mixer_usable() {
    return device != Device::reopening && !mixer_closed;
}

void play_effect(Mix_Chunk* sound) {
    if (mixer_usable()) Mix_PlayChannel(-1, sound, 0);
}

void stop_effect(Mix_Chunk* sound) {
    if (!mixer_usable()) return;
    for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
        if (Mix_Playing(channel) && Mix_GetChunk(channel) == sound) Mix_HaltChannel(channel);
    }
}

void start_music() {
    music_wanted = true;
    if (mixer_usable() && music) Mix_PlayMusic(music, -1);
}

void stop_music() {
    music_wanted = false;
    if (mixer_usable()) Mix_HaltMusic();
}

}  // namespace game
