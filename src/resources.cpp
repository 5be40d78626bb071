#include "resources.h"

#include "checks/checks.h"
#include "display.h"
#include "draw.h"
#include "input.h"
#include "platform.h"
#include "settings.h"
#include "sound.h"
#include "trace.h"
#include "world.h"

#ifdef BRAMBIT_HAVE_FLUIDSYNTH
#include "checked_tune.h"
#endif

#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace game {

double main_clock = 0.0;
SDL_Window* sdl_window = nullptr;
SDL_Surface* window = nullptr;
TTF_Font* font = nullptr;
Mix_Chunk* game_over_sound = nullptr;
Mix_Chunk* pick_up_sound = nullptr;
Mix_Chunk* bad_pick_up_sound = nullptr;
Mix_Music* music = nullptr;
SDL_Surface* basket_image = nullptr;
Rect basket_rect;
SDL_Surface* apple_image = nullptr;
SDL_Surface* burger_image = nullptr;

namespace {

// The MIDI data stays with the music, and the font's file with the font, for as long as they live.
std::vector<Uint8> music_data;
std::vector<Uint8> font_data;

// Why the audio and text layers could not start, kept for the first step that needs them.
std::string audio_error;
std::string text_error;
// A layer did not finish starting in time: a thread may still be inside it, so it is never shut down.
bool layer_hangs = false;

// A driver the environment names on purpose, like the tests' dummy drivers.
bool asked_for(const char* driver_hint) {
    const char* driver = SDL_GetHint(driver_hint);
    return driver && *driver;
}

void release_all() {
    if (music) Mix_FreeMusic(music);
    for (Mix_Chunk* chunk : {game_over_sound, pick_up_sound, bad_pick_up_sound}) {
        if (chunk) Mix_FreeChunk(chunk);
    }
    for (SDL_Surface* picture : {basket_image, apple_image, burger_image}) {
        SDL_FreeSurface(picture);
    }
    forget_text_pictures();
    if (font) TTF_CloseFont(font);
    music_data.clear();
    font_data.clear();
    close_window();
    music = nullptr;
    game_over_sound = pick_up_sound = bad_pick_up_sound = nullptr;
    basket_image = apple_image = burger_image = nullptr;
    font = nullptr;
    Mix_CloseAudio();
    Mix_Quit();
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    report_startup_failure("brambit: " + what + ": " + why);
    // Whatever waits for a thread in a hanging layer would wait with it. Nothing else is lost by leaving the
    // rest to the system either: closing the sound device waits until the sound server asks for more sound,
    // which can take a second, for a start-up that has played nothing.
    if (layer_hangs || system_releases_on_exit()) std::_Exit(EXIT_FAILURE);
    end_process_within(QUITSECONDS, EXIT_FAILURE);
    release_all();
    std::exit(EXIT_FAILURE);
}

// "1 second", "1.5 seconds".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g second%s", seconds, seconds == 1.0 ? "" : "s");
    return text;
}

// Runs the start of a layer on a thread of its own, waiting at most seconds, and says what it waits for
// should a stop signal end the wait; false if it runs on.
bool starts_within(double seconds, const std::string& waiting_for, const std::function<void()>& start) {
    say_on_stop_signal("brambit: stopped while waiting for " + waiting_for);
    const bool done = finishes_within(seconds, start);
    say_on_stop_signal("");
    layer_hangs = layer_hangs || !done;
    return done;
}

// Starts the display and the events; "" or why not. A server that accepts the connection and never answers
// (a stalled ssh tunnel) would keep the connect waiting for good, with no window and no word.
std::string start_video() {
    auto error = std::make_shared<std::string>();
    const auto start = [error] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) *error = SDL_GetError();
    };
    const std::string display = display_to_wait_for();
    if (display.empty()) {
        start();
    } else if (!starts_within(DISPLAYSTARTSECONDS, "the display " + display, start)) {
        return "the display " + display + " did not answer within " + seconds_text(DISPLAYSTARTSECONDS);
    }
    if (!error->empty()) return asked_for(SDL_HINT_VIDEODRIVER) ? *error : "no display could be opened: " + *error;
    if (!asked_for(SDL_HINT_VIDEODRIVER) && std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0) {
        // SDL's last resort draws where nobody sees it, and the game would run on unseen until killed.
        return "no X or Wayland display could be opened";
    }
    return "";
}

// Starts the sound layer, on a thread of its own: a sound server that has stopped answering would keep its
// connect waiting for half a minute, with no window and no word.
void start_audio() {
    auto error = std::make_shared<std::string>();
    const bool answered = starts_within(AUDIOSTARTSECONDS, "the sound server", [error] {
        quiet_sound_libraries(true);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
            Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, AUDIOBUFFER) != 0) {
            *error = std::string("no sound device could be opened: ") + SDL_GetError();
        }
        quiet_sound_libraries(false);
    });
    if (answered) {
        audio_error = *error;
    } else {
        audio_error = "the sound server did not answer within " + seconds_text(AUDIOSTARTSECONDS);
    }
}

// A whole asset file in memory, checked before a library decodes it.
std::vector<Uint8> read_asset(const char* name) {
    std::vector<Uint8> bytes;
    std::string why;
    if (!read_asset_file(name, bytes, why)) fail(name, why);
    return bytes;
}

Mix_Chunk* load_sound(const char* name) {
    if (!audio_error.empty()) fail("audio", audio_error);
    std::vector<Uint8> file = read_asset(name);
    if (const char* why = check_wav(file.data(), file.size())) fail(name, why);
    const size_t handed = fit_riff_size(file.data(), file.size());
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(file.data(), int(handed)), 1);
    if (!chunk) fail(name, Mix_GetError());
    return chunk;
}

#ifdef BRAMBIT_TIMIDITY_CFG
// Timidity reads its configuration and patches only as the tune loads, and a damaged one crashes it or
// drops the music without a word; the check names the file instead. A TIMIDITY_CFG in the environment is
// the configuration Timidity reads, else the build's own, and never C:\TIMIDITY\TIMIDITY.CFG, a file the
// player never had.
void check_timidity_instruments() {
    const char* chosen = SDL_getenv("TIMIDITY_CFG");
    const char* config = chosen && *chosen ? chosen : BRAMBIT_TIMIDITY_CFG;
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    std::string file, why;
    if (!check_instruments(config, rate, file, why)) fail(file, why);
    Mix_SetTimidityCfg(config);
}
#endif

Mix_Music* load_music(const char* name) {
    music_data = read_asset(name);
    if (const char* why = check_midi(music_data.data(), music_data.size())) fail(name, why);
    trace_step("loaded-tune-read");
    // The mixer's own choice is the system's default soundfont, which another package may have turned into a
    // far larger one with other instruments.
    if (is_soundfont(SOUNDFONTFILE)) Mix_SetSoundFonts(SOUNDFONTFILE);
    // Only FluidSynth plays from a soundfont; a build without it (the browser's) has Timidity's own patches.
#ifdef BRAMBIT_HAVE_FLUIDSYNTH
    const CheckedTune& checked = CHECKEDTUNE;
#else
    const CheckedTune checked = {};
#endif
    if (const char* why = check_tune_with_synthesizer(music_data.data(), music_data.size(), true, checked)) {
        fail(name, why);
    }
    trace_step("loaded-tune-played");
#ifdef BRAMBIT_TIMIDITY_CFG
    check_timidity_instruments();
#endif
    quiet_synthesizer();
    Mix_Music* loaded = Mix_LoadMUSType_RW(SDL_RWFromConstMem(music_data.data(), int(music_data.size())), MUS_MID, 1);
    if (!loaded) fail(name, Mix_GetError());
    trace_step("loaded-music");
    return loaded;
}

SDL_Surface* load_picture(const char* name, PictureFormat format) {
    std::vector<Uint8> file = read_asset(name);
    if (const char* why = check_picture(format, file.data(), file.size())) fail(name, why);
    SDL_Surface* picture = decode_picture(format, prepare_picture(format, file.data(), file.size()));
    if (!picture) fail(name, SDL_GetError());
    return picture;
}

TTF_Font* load_font() {
    if (!text_error.empty()) fail("text", text_error);
    std::vector<Uint8> file = read_asset(FONTFILE);
    // The font reads its file as it draws, so the bytes stay with it.
    font_data = std::move(file);
    TTF_Font* opened = TTF_OpenFontRW(SDL_RWFromConstMem(font_data.data(), int(font_data.size())), 1, FONTSIZE);
    if (!opened) fail(FONTFILE, TTF_GetError());
    // Held where release_all finds it, should a check below fail.
    font = opened;
    if (const char* why = check_font(opened)) fail(FONTFILE, why);
    return opened;
}

}  // namespace

void load_resources() {
    trace_step("loaded-program");
    make_standard_streams_safe();
    find_files_folder(FONTFILE);
    // Short of these, a library would fail halfway, in lines of its own or with none, or crash.
    const std::string short_of = claim_resources(FILESNEEDED, ADDRESSSPACENEEDED);
    if (!short_of.empty()) fail("system", short_of);
    take_over_stop_signals();
    if (!wall_clock) use_real_world();
    limit_worker_threads();

    // Each part that fails to start is reported by the first step that needs it.
    quiet_display_libraries();
    const std::string video_error = start_video();
    start_controllers();
    start_audio();
    text_error.clear();
    if (TTF_Init() != 0) text_error = TTF_GetError();
    IMG_Init(IMG_INIT_PNG);
    // A WAV file cut short is a broken asset, not a shorter sound.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    trace_step("loaded-libraries");

    main_clock = steady_clock();

    if (!video_error.empty()) fail("video", video_error);
    const std::string window_error = open_window();
    if (!window_error.empty()) fail("video", window_error);
    SDL_ShowCursor(SDL_DISABLE);
    trace_step("loaded-video");

    font = load_font();
    trace_step("loaded-font");

    game_over_sound = load_sound(GAMEOVERSOUNDFILE);
    pick_up_sound = load_sound(PICKUPSOUNDFILE);
    bad_pick_up_sound = load_sound(BADPICKUPSOUNDFILE);
    trace_step("loaded-sounds");

    music = load_music(MUSICFILE);

    basket_image = load_picture(BASKETFILE, PictureFormat::bmp);
    basket_rect = {0, 0, basket_image->w, basket_image->h};

    apple_image = load_picture(APPLEFILE, PictureFormat::png);
    burger_image = load_picture(BURGERFILE, PictureFormat::png);
    trace_step("loaded-pictures");
    // The bytes and the soundfont have passed their checks already; a mixer opened anew only needs the tune
    // made for it.
    const char* soundfonts = Mix_GetSoundFonts();
    watch_sound_device([kept = std::string(soundfonts ? soundfonts : "")] {
        if (!kept.empty()) Mix_SetSoundFonts(kept.c_str());
        return Mix_LoadMUSType_RW(SDL_RWFromConstMem(music_data.data(), int(music_data.size())), MUS_MID, 1);
    });
    quit_on_stop_signals(true);
}

void terminate() {
    quit_on_stop_signals(false);
    // A sound server that stopped answering would keep the mixer's close waiting for a minute.
    end_process_within(QUITSECONDS, EXIT_SUCCESS);
    // A thread that opens the sound device again owns the mixer, and may wait on the sound server; one that
    // failed left nothing to close.
    if (!mixer_usable()) std::_Exit(EXIT_SUCCESS);
    release_all();
    std::exit(EXIT_SUCCESS);
}

}  // namespace game
