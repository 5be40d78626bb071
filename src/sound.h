#pragma once

// The sound device, kept playing through a sound server that restarts or a device that goes away: the game
// plays on silently while it is lost, and a thread of its own opens it again about once a second, without
// holding up a frame. Every use of the mixer after start-up goes through here.

#include <SDL_mixer.h>

#include <functional>

namespace game {

// After start-up, with the mixer open: watches the device for its loss. reload_music makes the tune afresh
// for a mixer opened again; it runs on the reopening thread.
void watch_sound_device(std::function<Mix_Music*()> reload_music);
// Once a frame: notices a lost device, tries to open it again when it is time, and takes the result of a try
// that has ended; the tune, if it should be playing, starts again on the new device.
void keep_sound_device();
// False while a thread is opening the device again and owns the mixer, which nothing else may then touch, and
// while a try has left it closed.
bool mixer_usable();

// Plays an effect once on a free channel; nothing while the mixer is not usable.
void play_effect(Mix_Chunk* sound);
// Stops every channel that plays sound.
void stop_effect(Mix_Chunk* sound);
// Starts the tune from the top, looping, now or once the device is back; stop_music halts it.
void start_music();
void stop_music();

}  // namespace game
