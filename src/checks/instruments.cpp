#include "checks.h"

#include "bytes.h"
#include "platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace game {

using checks::le16;
using checks::le32;

namespace {

// What SDL_mixer 2.6's Timidity reads of its configuration: lines of at most 1023 bytes (it reads a longer
// one as two), ended by a line feed or a carriage return, of at most ten words apart by blanks, tabs or
// no-break spaces (byte 0xA0); a word may be quoted.
constexpr size_t CONFIGLINEBYTES = 1023;
constexpr int CONFIGWORDS = 10;
constexpr int BANKS = 128;
constexpr int MAXAMP = 800;
// It builds a patch's path, and a patch's name with ".pat", in 1024 bytes, and drops a folder that leaves no
// room for a name.
constexpr size_t PATHBYTES = 1021;
// A patch: a 239-byte header, then each sample's 96-byte header and its data. Timidity counts the place in a
// sample in 32 bits, 12 of them for the fraction, so no sample may have more than 2^19 frames, and none
// whose step at the highest note, bent up two octaves, would overflow the counter as it plays. Real
// patches (freepats) step at most 1.4 frames a second per millihertz of their root.
constexpr size_t PATCHHEADER = 239;
constexpr size_t SAMPLEHEADER = 96;
constexpr long PATCHMAXFRAMES = (1L << 19) - (1L << 16);
constexpr double PATCHMAXSTEP = 16.0;  // frames a second per millihertz of the sample's root
constexpr Uint8 LOOPING = 1 << 2, PINGPONG = 1 << 3, REVERSE = 1 << 4, SIXTEENBITS = 1 << 0, UNSIGNEDBITS = 1 << 1;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\xA0';
}

// Timidity's frequency of a MIDI key, in millihertz (its freq_table).
double key_frequency(int key) {
    return 8175.7989 * std::pow(2.0, key / 12.0);
}

// A number as Timidity's words take one, with nothing else in the word; -1 if it is none.
int plain_number(const std::string& word, int most) {
    if (word.empty() || word.size() > 3) return -1;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= most ? value : -1;
}

// The words of one line as Timidity splits it, or why it refuses the line.
const char* split_line(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at == line.size()) break;
        if (words.empty() && line.compare(at, 10, "#extension") == 0 &&
            (at + 10 == line.size() || is_blank(line[at + 10]))) {
            at += 10;
            continue;
        }
        if (line[at] == '#') break;
        if (int(words.size()) == CONFIGWORDS) return "it has more words than the ten Timidity reads of a line";
        if (!words.empty() && (line[at] == '"' || line[at] == '\'')) {
            const size_t end = line.find(line[at], at + 1);
            if (end == std::string::npos) return "a quoted word is not closed";
            if (end + 1 < line.size() && !is_blank(line[end + 1])) return "a quoted word runs on into the next";
            const std::string word = line.substr(at + 1, end - at - 1);
            if (word.find(line[at] == '"' ? '\'' : '"') != std::string::npos) return "a quoted word holds a quote";
            words.push_back(word);
            at = end + 1;
            continue;
        }
        const size_t start = at;
        while (at < line.size() && !is_blank(line[at])) {
            if (!words.empty() && (line[at] == '"' || line[at] == '\'')) return "a quote in the middle of a word";
            ++at;
        }
        words.push_back(line.substr(start, at - start));
    }
    return nullptr;
}

// One instrument's line: its options, as Timidity takes them, into patch.
const char* read_options(const std::vector<std::string>& words, NamedPatch& patch, bool drum) {
    int note = -1;
    int strip_loop = -1;
    for (size_t i = 2; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos) return "an instrument's option has no '='";
        const std::string key = words[i].substr(0, equals), value = words[i].substr(equals + 1);
        if (key == "amp") {
            if (plain_number(value, MAXAMP) < 0) return "amp= must be a whole number from 0 to 800";
        } else if (key == "note") {
            note = plain_number(value, 127);
            if (note < 0) return "note= must be a whole number from 0 to 127";
        } else if (key == "pan") {
            if (value != "center" && value != "left" && value != "right") {
                const bool negative = !value.empty() && value[0] == '-';
                const int amount = plain_number(negative ? value.substr(1) : value, 100);
                if (amount < 0) return "pan= must be left, right, center or a whole number from -100 to 100";
            }
        } else if (key == "keep" || key == "strip") {
            if (value == "loop") {
                strip_loop = key == "strip" ? 1 : 0;
            } else if (value != "env" && !(key == "strip" && value == "tail")) {
                return key == "keep" ? "keep= must be env or loop" : "strip= must be env, loop or tail";
            }
        } else {
            return "an instrument's option is none of amp, note, pan, keep and strip";
        }
    }
    // As Timidity's loader takes them: a drum plays at its own key and loses its loop unless told otherwise.
    patch.note = note >= 0 ? note : (drum ? patch.program : 0);
    patch.strip_loop = strip_loop >= 0 ? strip_loop == 1 : drum;
    return nullptr;
}

}  // namespace

const char* check_timidity_config(const Uint8* p, size_t size, TimidityConfig& config, int& line_number) {
    static std::string why;
    config = {};
    // The last line for each bank or drum set and program counts, as Timidity keeps only that one.
    std::map<std::pair<int, int>, NamedPatch> instruments;
    int bank = -1;
    bool drum = false;
    line_number = 0;
    size_t at = 0;
    std::vector<std::string> words;
    while (at < size) {
        size_t end = at;
        while (end < size && p[end] != '\n' && p[end] != '\r') ++end;
        ++line_number;
        const std::string line(reinterpret_cast<const char*>(p + at), end - at);
        at = end + 1;
        if (line.size() > CONFIGLINEBYTES) return "the line is longer than the 1023 bytes Timidity reads of a line";
        if (line.find('\0') != std::string::npos) return "the line holds a NUL byte, where Timidity stops reading it";
        if (const char* refusal = split_line(line, words)) return refusal;
        if (words.empty()) continue;
        const std::string& word = words[0];
        const size_t given = words.size() - 1;
        if (word == "dir") {
            if (given == 0) return "dir names no folder";
            // Timidity tries the folder named last first.
            for (size_t i = 1; i < words.size(); ++i) config.folders.insert(config.folders.begin(), words[i]);
        } else if (word == "default") {
            if (given != 1) return "default must name exactly one patch";
            config.default_patch = {words[1], line_number, -1, 0, false};
        } else if (word == "bank" || word == "drumset") {
            if (given != 1) return "bank and drumset take one number";
            bank = plain_number(words[1], BANKS - 1);
            if (bank < 0) return "a bank or drum set must be a whole number from 0 to 127";
            drum = word == "drumset";
        } else if (word[0] >= '0' && word[0] <= '9') {
            const int program = plain_number(word, 127);
            if (program < 0) return "an instrument's number must be a whole number from 0 to 127";
            if (given == 0) return "the instrument names no patch";
            if (bank < 0) return "an instrument comes before any bank or drumset line";
            NamedPatch patch{words[1], line_number, program, 0, false};
            if (const char* refusal = read_options(words, patch, drum)) return refusal;
            instruments[{drum ? BANKS + bank : bank, program}] = patch;
        } else if (word == "source") {
            return "source would read another configuration, which the game does not follow: put its lines here";
        } else {
            // Timidity also passes over some words of TiMidity++'s (soundfont, map, opt ...) without a word,
            // and would play without what they ask for.
            const bool text =
                word.size() <= 40 && std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < 127; });
            if (!text) return "it is not a line of text";
            why = "Timidity does not read the word '" + word + "'";
            return why.c_str();
        }
    }
    line_number = 0;
    for (auto& named : instruments) config.patches.push_back(std::move(named.second));
    if (config.patches.empty() && config.default_patch.name.empty()) {
        return "it names no instrument, so the tune would play in silence";
    }
    return nullptr;
}

const char* check_patch(const Uint8* p, size_t size, const NamedPatch& patch, int rate) {
    if (size < PATCHHEADER ||
        (std::memcmp(p, "GF1PATCH110\0ID#000002", 22) != 0 && std::memcmp(p, "GF1PATCH100\0ID#000002", 22) != 0)) {
        return "not a Gravis Ultrasound patch";
    }
    if (p[82] > 1) return "the patch holds more than one instrument";
    if (p[151] > 1) return "the patch has more than one layer";
    const int samples = p[198];
    if (samples == 0 || samples > 127) return "the patch holds no samples Timidity can count (1 to 127)";
    size_t at = PATCHHEADER;
    for (int i = 0; i < samples; ++i) {
        if (size - at < SAMPLEHEADER) return "the patch is cut short";
        const Uint8* header = p + at;
        const long length = long(Sint32(le32(header + 8)));
        const long loop_start = long(Sint32(le32(header + 12)));
        const long loop_end = long(Sint32(le32(header + 16)));
        const unsigned sample_rate = le16(header + 20);
        const long root = long(Sint32(le32(header + 30)));
        Uint8 modes = header[55];
        at += SAMPLEHEADER;
        if (length <= 0 || size_t(length) > size - at) return "the patch is cut short";
        const bool sixteen = modes & SIXTEENBITS;
        const long frames = sixteen ? length / 2 : length;
        if (sixteen && length % 2 != 0) return "a 16-bit sample of the patch has an odd number of bytes";
        if (frames > PATCHMAXFRAMES) return "a sample of the patch is longer than Timidity can count (458752 frames)";
        if (sample_rate == 0 || root <= 0) return "a sample of the patch has no rate or no root frequency";
        if (double(sample_rate) / double(root) > PATCHMAXSTEP) {
            return "a sample of the patch would play faster than Timidity can count";
        }
        if (patch.strip_loop) modes &= Uint8(~(LOOPING | PINGPONG | REVERSE));
        if (loop_start < 0 || loop_start > loop_end || loop_end > length ||
            ((modes & (LOOPING | PINGPONG | REVERSE)) && loop_start == loop_end)) {
            return "a sample of the patch loops outside itself";
        }
        // Timidity scales each sample to its loudest value, and a silent one to no end. It takes a value's
        // size in 16 bits, where that of -32768 is -32768 again.
        const Uint8* data = p + at;
        bool heard = false;
        for (long f = 0; f < frames && !heard; ++f) {
            Uint16 value = sixteen ? Uint16(le16(data + 2 * f)) : Uint16(data[f] << 8);
            if (modes & UNSIGNEDBITS) value ^= 0x8000;
            heard = Sint16(value) != 0 && value != 0x8000;
        }
        if (!heard) return "a sample of the patch is silent";
        // A sample played at one note only (a drum's) is resampled to it as it loads; too few frames there
        // and Timidity divides by zero.
        if (patch.note != 0 && !(modes & (LOOPING | REVERSE))) {
            const double factor = double(root) * rate / (double(sample_rate) * key_frequency(patch.note));
            const double resampled = double(frames) * 4096.0 * factor;
            if (resampled < 0x7fffffff && resampled / 4096.0 < 4) {
                return "a sample of the patch is too short for Timidity to play at its one note";
            }
        }
        at += size_t(length);
    }
    return nullptr;
}

namespace {

bool is_absolute(const std::string& path) {
#ifdef _WIN32
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
#else
    return !path.empty() && path[0] == '/';
#endif
}

bool ends_in_separator(const std::string& path) {
#ifdef _WIN32
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
#else
    return !path.empty() && path.back() == '/';
#endif
}

// The paths Timidity tries for a name, in its order: as it stands, then in each folder.
std::vector<std::string> candidates(const std::string& name, const std::vector<std::string>& folders) {
    std::vector<std::string> paths = {name};
    if (is_absolute(name)) return paths;
    for (const std::string& folder : folders) {
#ifdef _WIN32
        paths.push_back(ends_in_separator(folder) ? folder + name : folder + "\\" + name);
#else
        paths.push_back(ends_in_separator(folder) ? folder + name : folder + "/" + name);
#endif
    }
    return paths;
}

// The folder part of a path, with its separator, as Timidity adds the configuration's folder; "" if none.
std::string folder_of(const std::string& path) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

bool check_instruments(const char* config_path, int rate, std::string& file, std::string& why) {
    file = config_path;
    std::vector<Uint8> bytes;
    if (!read_asset_file(config_path, bytes, why)) return false;
    TimidityConfig config;
    int line = 0;
    if (const char* refusal = check_timidity_config(bytes.data(), bytes.size(), config, line)) {
        why = line > 0 ? "line " + std::to_string(line) + ": " + refusal : refusal;
        return false;
    }
    const std::string own = folder_of(config_path);
    if (!own.empty()) config.folders.push_back(own);
    std::vector<NamedPatch> patches = config.patches;
    if (!config.default_patch.name.empty()) patches.push_back(config.default_patch);
    for (const NamedPatch& patch : patches) {
        bool found = false;
        for (const std::string& name : {patch.name, patch.name + ".pat"}) {
            for (const std::string& path : candidates(name, config.folders)) {
                if (path.size() >= PATHBYTES) {
                    why = "line " + std::to_string(patch.line) + ": the path of " + patch.name +
                          " is longer than the 1020 bytes Timidity takes";
                    return false;
                }
                FileProblem problem = FileProblem::none;
                if (!read_asset_file(path.c_str(), bytes, why, &problem) && problem == FileProblem::not_found) continue;
                // Timidity takes the first file it can open, good or bad.
                file = path;
                if (problem != FileProblem::none) return false;
                if (const char* refusal = check_patch(bytes.data(), bytes.size(), patch, rate)) {
                    why = refusal;
                    return false;
                }
                found = true;
                break;
            }
            if (found) break;
        }
        if (!found) {
            file = config_path;
            std::string folders;
            for (const std::string& folder : config.folders) folders += (folders.empty() ? "" : ", ") + folder;
            why = "line " + std::to_string(patch.line) + " names the patch " + patch.name + ", which is not in " +
                  (folders.empty() ? "the working folder" : "the working folder or " + folders);
            return false;
        }
    }
    return true;
}

}  // namespace game
