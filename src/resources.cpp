#include "resources.h"

#include <SDL_image.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#ifdef _OPENMP
#include <omp.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>

#include <cerrno>
#include <ctime>
#endif

namespace game {

std::function<double()> wall_clock;
std::function<double()> steady_clock;
std::function<void(double)> sleep_for;
std::function<void(double)> sleep_until;
std::function<int(int, int)> random_int;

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

#ifdef __EMSCRIPTEN__
// How long before its deadline a sleep in a page stops handing the thread back and watches the clock instead.
constexpr double WEBSPINTIME = 0.0003;  // seconds
#endif

// The MIDI data stays with the music for as long as the music lives.
void* music_data = nullptr;

// Why the audio and text layers could not start, kept for the first step that needs them.
std::string audio_error;
std::string text_error;

// The libraries SDL tries on its way to a display and a sound device print their own complaints when there
// is none (Wayland's without a runtime folder, ALSA's without a sound card), over the game's one line. Each
// has a call that takes its messages elsewhere. SDL links them, the game does not, so the call is looked up
// at run time; a library SDL was built without is simply not there.
using WaylandHandler = void (*)(const char*, va_list);
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);

void ignore_wayland_message(const char*, va_list) {}
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

template <typename Setter, typename Handler>
void hand_messages_to(Handler handler, const char* library, const char* setter) {
    if (void* loaded = SDL_LoadObject(library)) {
        if (void* set = SDL_LoadFunction(loaded, setter)) reinterpret_cast<Setter>(set)(handler);
        SDL_UnloadObject(loaded);
    }
}

// A driver the environment names on purpose, like the tests' dummy drivers.
bool asked_for(const char* driver_hint) {
    const char* driver = SDL_GetHint(driver_hint);
    return driver && *driver;
}

double real_wall_clock() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double real_steady_clock() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Sleeps to an absolute time on the monotonic clock, the clock steady_clock reads on Linux, so that the
// time between a caller's reading of the clock and its sleep takes nothing off the wait.
void real_sleep_until(double deadline) {
#if defined(__EMSCRIPTEN__)
    // In a page a thread sleep would block the browser's one thread. This hands it back until a little before
    // the deadline, since the browser's timers keep only whole milliseconds, and the loop below waits out the rest.
    const double left = deadline - real_steady_clock() - WEBSPINTIME;
    if (left > 0) emscripten_sleep(unsigned(left * 1000));
#elif defined(__linux__)
    // The kernel may otherwise let a sleeping thread's timer run up to 50 microseconds late, to group
    // wake-ups; this thread's sleeps keep to their time instead.
    static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
    timespec at{};
    at.tv_sec = time_t(deadline);
    // Rounded up, so the sleep never ends short of the deadline.
    at.tv_nsec = long(std::ceil((deadline - double(at.tv_sec)) * 1e9));
    if (at.tv_nsec >= 1'000'000'000L) at = {at.tv_sec + 1, 0};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
#else
    using namespace std::chrono;
    std::this_thread::sleep_until(steady_clock::time_point(ceil<steady_clock::duration>(duration<double>(deadline))));
#endif
    // Seconds as a double and the clock's whole nanoseconds can still differ by a rounding step.
    while (real_steady_clock() < deadline) {
    }
}

void real_sleep_for(double seconds) {
    real_sleep_until(real_steady_clock() + seconds);
}

void release_all() {
    if (music) Mix_FreeMusic(music);
    SDL_free(music_data);
    for (Mix_Chunk* chunk : {game_over_sound, pick_up_sound, bad_pick_up_sound}) {
        if (chunk) Mix_FreeChunk(chunk);
    }
    for (SDL_Surface* picture : {basket_image, apple_image, burger_image}) {
        SDL_FreeSurface(picture);
    }
    if (font) TTF_CloseFont(font);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    music = nullptr;
    music_data = nullptr;
    game_over_sound = pick_up_sound = bad_pick_up_sound = nullptr;
    basket_image = apple_image = burger_image = nullptr;
    font = nullptr;
    sdl_window = nullptr;
    window = nullptr;
    Mix_CloseAudio();
    Mix_Quit();
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}

[[noreturn]] void fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "brambit: %s: %s\n", what.c_str(), why.c_str());
    release_all();
    std::exit(EXIT_FAILURE);
}

// A whole asset file in memory, so that its format can be checked before a library decodes it.
struct FileData {
    Uint8* bytes = nullptr;
    size_t size = 0;
    ~FileData() { SDL_free(bytes); }
    Uint8* release() {
        Uint8* b = bytes;
        bytes = nullptr;
        return b;
    }
};

void read_asset(const char* name, FileData& file) {
    SDL_RWops* opened = SDL_RWFromFile(name, "rb");
    if (!opened) fail(name, SDL_GetError());
    file.bytes = static_cast<Uint8*>(SDL_LoadFile_RW(opened, &file.size, 1));
    if (!file.bytes) fail(name, SDL_GetError());
    if (file.size == 0) fail(name, "the file is empty");
}

Uint32 be32(const Uint8* p) {
    return Uint32(p[0]) << 24 | Uint32(p[1]) << 16 | Uint32(p[2]) << 8 | p[3];
}

Uint16 be16(const Uint8* p) {
    return Uint16(p[0] << 8 | p[1]);
}

// Reads a MIDI variable-length number (at most four bytes) at p[i], advancing i; false if it runs off
// the end or is longer than four bytes.
bool read_varlen(const Uint8* p, size_t end, size_t& i, Uint32& value) {
    value = 0;
    for (int n = 0; n < 4; ++n) {
        if (i >= end) return false;
        const Uint8 b = p[i++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Walks every event of one track; the synthesizer would only find a broken track when it plays it.
const char* check_midi_track(const Uint8* p, size_t end) {
    size_t i = 0;
    Uint8 running = 0;
    while (i < end) {
        Uint32 delta = 0;
        Uint32 length = 0;
        if (!read_varlen(p, end, i, delta) || i >= end) return "a track event is cut short";
        Uint8 status = p[i];
        if (status & 0x80) {
            ++i;
        } else if (running) {
            status = running;
        } else {
            return "a track event has no status byte";
        }
        if (status == 0xFF) {
            if (i >= end) return "a meta event is cut short";
            const Uint8 type = p[i++];
            if (!read_varlen(p, end, i, length) || length > end - i) return "a meta event is cut short";
            i += length;
            if (type == 0x2F) return i == end ? nullptr : "a track goes on after its end";
            running = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            if (!read_varlen(p, end, i, length) || length > end - i) return "a system exclusive event is cut short";
            i += length;
            running = 0;
        } else if (status > 0xF0) {
            return "a track holds a status byte that no file may hold";
        } else {
            const size_t data_bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (data_bytes > end - i) return "a channel event is cut short";
            for (size_t k = 0; k < data_bytes; ++k) {
                if (p[i + k] & 0x80) return "a channel event is cut short";
            }
            i += data_bytes;
            running = status;
        }
    }
    return "a track has no end-of-track event";
}

// The structure of a Standard MIDI File: the header, and as many well-formed tracks as it promises,
// all inside the file.
const char* check_midi(const Uint8* p, size_t size) {
    if (size < 14 || std::memcmp(p, "MThd", 4) != 0) return "not a MIDI file";
    const Uint32 header_length = be32(p + 4);
    const Uint16 format = be16(p + 8);
    const Uint16 tracks = be16(p + 10);
    const Uint16 division = be16(p + 12);
    if (header_length < 6 || header_length > size - 8) return "the MIDI header is cut short";
    if (format > 2 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) {
        return "the MIDI header is not valid";
    }
    size_t at = 8 + size_t(header_length);
    unsigned found = 0;
    while (at < size) {
        if (size - at < 8) return "the file ends inside a chunk header";
        const size_t length = be32(p + at + 4);
        if (length > size - at - 8) return "a chunk is cut short";
        if (std::memcmp(p + at, "MTrk", 4) == 0) {
            if (const char* why = check_midi_track(p + at + 8, length)) return why;
            ++found;
        }
        at += 8 + length;
    }
    return found == tracks ? nullptr : "the file has fewer tracks than its header says";
}

// The chunks of a PNG file, all inside it, from IHDR to IEND. The decoder would print its own complaints
// about a file cut short; checked here, such a file fails with one line like every other asset.
const char* check_png(const Uint8* p, size_t size) {
    static const Uint8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(p, signature, 8) != 0) return "not a PNG file";
    size_t at = 8;
    bool first = true;
    while (at < size) {
        if (size - at < 12) return "the file ends inside a chunk";
        const size_t length = be32(p + at);
        if (length > size - at - 12) return "a chunk is cut short";
        const Uint8* type = p + at + 4;
        if (first && std::memcmp(type, "IHDR", 4) != 0) return "the PNG header is missing";
        first = false;
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0) return nullptr;
    }
    return "the file ends before its last chunk";
}

Mix_Chunk* load_sound(const char* name) {
    if (!audio_error.empty()) fail("audio", audio_error);
    FileData file;
    read_asset(name, file);
    // The mixer would take other formats under a .wav name, so the RIFF header is checked here.
    if (file.size < 12 || std::memcmp(file.bytes, "RIFF", 4) != 0 || std::memcmp(file.bytes + 8, "WAVE", 4) != 0) {
        fail(name, "not a WAV file");
    }
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(file.bytes, int(file.size)), 1);
    if (!chunk) fail(name, Mix_GetError());
    return chunk;
}

Mix_Music* load_music(const char* name) {
    FileData file;
    read_asset(name, file);
    if (const char* why = check_midi(file.bytes, file.size)) fail(name, why);
    Mix_Music* loaded = Mix_LoadMUSType_RW(SDL_RWFromConstMem(file.bytes, int(file.size)), MUS_MID, 1);
    if (!loaded) fail(name, Mix_GetError());
    music_data = file.release();
    return loaded;
}

SDL_Surface* load_picture(const char* name, SDL_Surface* (*decode)(SDL_RWops*),
                          const char* (*check)(const Uint8*, size_t)) {
    FileData file;
    read_asset(name, file);
    if (check) {
        if (const char* why = check(file.bytes, file.size)) fail(name, why);
    }
    SDL_RWops* source = SDL_RWFromConstMem(file.bytes, int(file.size));
    SDL_Surface* picture = decode(source);
    SDL_RWclose(source);
    if (!picture) fail(name, SDL_GetError());
    return picture;
}

SDL_Surface* decode_bmp(SDL_RWops* source) {
    return SDL_LoadBMP_RW(source, 0);
}

TTF_Font* load_font() {
    if (!text_error.empty()) fail("text", text_error);
    TTF_Font* opened = TTF_OpenFont(FONTFILE, FONTSIZE);
    if (!opened) fail(FONTFILE, TTF_GetError());
    // A damaged face can open and still fail on its glyphs, so one line is rendered to be sure.
    SDL_Surface* sample = TTF_RenderText_Blended(opened, "Press p or Space key to start.", TEXTCOLOR);
    if (!sample) fail(FONTFILE, TTF_GetError());
    SDL_FreeSurface(sample);
    return opened;
}

}  // namespace

void use_real_world() {
    static std::mt19937 generator{std::random_device{}()};
    wall_clock = real_wall_clock;
    steady_clock = real_steady_clock;
    sleep_for = real_sleep_for;
    sleep_until = real_sleep_until;
    random_int = [](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
}

void load_resources() {
    if (!wall_clock) use_real_world();
#ifdef _OPENMP
    // The synthesizer loads the soundfont on an OpenMP pool, one thread a core by default, which the game
    // never uses again and which spins on a busy machine after the load; the main thread does it alone.
    omp_set_num_threads(1);
#endif

    // Each part that fails to start is reported by the first step that needs it.
    std::string video_error;
    // Without a runtime folder no Wayland compositor can be reached, and Wayland's one complaint says only that.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        hand_messages_to<void (*)(WaylandHandler)>(ignore_wayland_message, "libwayland-client.so.0",
                                                   "wl_log_set_handler_client");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        video_error = asked_for(SDL_HINT_VIDEODRIVER) ? SDL_GetError()
                                                      : std::string("no display could be opened: ") + SDL_GetError();
    } else if (!asked_for(SDL_HINT_VIDEODRIVER) && std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0) {
        // SDL's last resort draws where nobody sees it, and the game would run on unseen until killed.
        video_error = "no X or Wayland display could be opened";
    }
    audio_error.clear();
    hand_messages_to<int (*)(AlsaHandler)>(ignore_alsa_message, "libasound.so.2", "snd_lib_error_set_handler");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, AUDIOBUFFER) != 0) {
        audio_error = std::string("no sound device could be opened: ") + SDL_GetError();
    }
    hand_messages_to<int (*)(AlsaHandler)>(AlsaHandler(nullptr), "libasound.so.2", "snd_lib_error_set_handler");
    text_error.clear();
    if (TTF_Init() != 0) text_error = TTF_GetError();
    IMG_Init(IMG_INIT_PNG);
    // A WAV file cut short is a broken asset, not a shorter sound.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");

    main_clock = steady_clock();

    // The window's picture goes to the screen as it is; SDL would otherwise pass it through OpenGL, which
    // without a graphics card costs more than the whole frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    if (!video_error.empty()) fail("video", video_error);
    sdl_window = SDL_CreateWindow(CAPTION, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT, 0);
    if (!sdl_window) fail("video", SDL_GetError());
    window = SDL_GetWindowSurface(sdl_window);
    if (!window) fail("video", SDL_GetError());
    SDL_ShowCursor(SDL_DISABLE);

    font = load_font();

    game_over_sound = load_sound(GAMEOVERSOUNDFILE);
    pick_up_sound = load_sound(PICKUPSOUNDFILE);
    bad_pick_up_sound = load_sound(BADPICKUPSOUNDFILE);

    music = load_music(MUSICFILE);

    basket_image = load_picture(BASKETFILE, decode_bmp, nullptr);
    basket_rect = {0, 0, basket_image->w, basket_image->h};

    apple_image = load_picture(APPLEFILE, IMG_LoadPNG_RW, check_png);
    burger_image = load_picture(BURGERFILE, IMG_LoadPNG_RW, check_png);
}

void terminate() {
    release_all();
    std::exit(EXIT_SUCCESS);
}

void drawText(const std::string& text, TTF_Font* text_font, SDL_Surface* surface, double x, double y) {
    SDL_Surface* rendered = TTF_RenderText_Blended(text_font, text.c_str(), TEXTCOLOR);
    if (!rendered) return;
    SDL_Rect at = {int(std::lround(x)), int(std::lround(y)), 0, 0};
    SDL_BlitSurface(rendered, nullptr, surface, &at);
    SDL_FreeSurface(rendered);
}

void clear_window() {
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, BACKGROUNDCOLOR.r, BACKGROUNDCOLOR.g, BACKGROUNDCOLOR.b));
}

void draw_scores(int score, int top_score) {
    drawText("Score: " + std::to_string(score), font, window, 10, 0);
    drawText("Top Score: " + std::to_string(top_score), font, window, 10, 40);
}

}  // namespace game
