// The help the player reads (the README, the manual page, the launcher's --help, the Windows README and
// the page's help) names every key and button of the game's input table beside what it does.
#include "input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace game;

namespace {

const std::map<Action, const char*> ACTION_NAMES = {
    {Action::start, "start"}, {Action::left, "left"}, {Action::right, "right"}, {Action::quit, "quit"}};

std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The bindings an entry of the help names: each name as a whole word, the longest names first, each
// blanked out as it is found, so that "A (Cross)", the controller's button, is not taken for the key A too.
std::set<const Binding*> bindings_named(std::string entry) {
    std::vector<const Binding*> bindings;
    for (size_t i = 0; i < BINDINGCOUNT; ++i) bindings.push_back(&BINDINGS[i]);
    std::stable_sort(bindings.begin(), bindings.end(), [](const Binding* a, const Binding* b) {
        return std::string(a->name).size() > std::string(b->name).size();
    });
    std::set<const Binding*> named;
    std::set<std::string> blanked;
    for (const Binding* binding : bindings) {
        const std::string name = binding->name;
        if (blanked.count(name)) {
            // A name two bindings share (the stick, for both directions) was blanked by the first of them.
            for (const Binding* other : named) {
                if (std::string(other->name) == name) {
                    named.insert(binding);
                    break;
                }
            }
            continue;
        }
        for (size_t at = entry.find(name); at != std::string::npos; at = entry.find(name, at + 1)) {
            const bool starts = at == 0 || !word_char(entry[at - 1]);
            const bool ends = at + name.size() == entry.size() || !word_char(entry[at + name.size()]);
            if (!starts || !ends) continue;
            named.insert(binding);
            entry.replace(at, name.size(), std::string(name.size(), ' '));
        }
        blanked.insert(name);
    }
    return named;
}

struct Help {
    const char* file;
    // Cuts the part of the file that lists the bindings into its entries, each about one thing to do.
    std::vector<std::string> (*entries)(const std::string& text);
};

// The lines from the first that matches start up to the first after it that matches end.
std::vector<std::string> section(const std::string& text, const std::string& start, const std::string& end) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : lines_of(text)) {
        if (inside && std::regex_search(line, std::regex(end))) break;
        if (inside) out.push_back(line);
        if (!inside && std::regex_search(line, std::regex(start))) inside = true;
    }
    return out;
}

// Plain text: an entry is a line indented two spaces and the lines indented further below it.
std::vector<std::string> indented_entries(const std::vector<std::string>& lines) {
    std::vector<std::string> entries;
    for (const std::string& line : lines) {
        if (line.rfind("   ", 0) == 0 && !entries.empty()) {
            entries.back() += " " + line;
        } else if (line.rfind("  ", 0) == 0) {
            entries.push_back(line);
        }
    }
    return entries;
}

// Markdown: an entry is a list item and the lines indented below it.
std::vector<std::string> readme_entries(const std::string& text) {
    std::vector<std::string> items;
    for (const std::string& line : section(text, "^## How to play", "^## ")) {
        if (line.rfind("- ", 0) == 0) {
            items.push_back(line);
        } else if (line.rfind("  ", 0) == 0 && !items.empty()) {
            items.back() += " " + line;
        }
    }
    return items;
}

std::vector<std::string> manual_entries(const std::string& text) {
    std::vector<std::string> entries;
    for (std::string line : section(text, "^\\.SH KEYS", "^\\.SH ")) {
        line = std::regex_replace(line, std::regex("\\\\-"), "-");
        if (line == ".TP" || line == ".PP" || entries.empty()) {
            entries.emplace_back();
        } else {
            entries.back() += " " + line;
        }
    }
    return entries;
}

std::vector<std::string> launcher_entries(const std::string& text) {
    return indented_entries(section(text, "cat <<HELP", "^HELP$"));
}

std::vector<std::string> windows_entries(const std::string& text) {
    return indented_entries(section(text, "^Keys", "^[A-Z][a-z]+ [a-z ]+$|^Licences$|^When it"));
}

std::vector<std::string> page_entries(const std::string& text) {
    std::vector<std::string> entries;
    // The help's paragraphs, each line of one an entry.
    const std::string help = text.substr(text.find("id=\"help\""));
    const std::string aside = help.substr(0, help.find("</aside>"));
    const std::regex paragraph("<p[^>]*>([\\s\\S]*?)</p>");
    for (std::sregex_iterator it(aside.begin(), aside.end(), paragraph), end; it != end; ++it) {
        const std::string lines = std::regex_replace((*it)[1].str(), std::regex("<br>"), "\n");
        for (const std::string& line : lines_of(lines)) {
            entries.push_back(std::regex_replace(line, std::regex("<[^>]*>"), ""));
        }
    }
    return entries;
}

TEST(Bindings, EveryHelpNamesEachKeyAndButtonBesideWhatItDoes) {
    const Help helps[] = {
        {"README.md", readme_entries},
        {"packaging/brambit.6.in", manual_entries},
        {"packaging/brambit.sh.in", launcher_entries},
        {"packaging/windows/README.txt.in", windows_entries},
        {"web/index.html", page_entries},
    };
    for (const Help& help : helps) {
        const std::string text = read(std::string(BRAMBIT_SOURCE_DIR) + "/" + help.file);
        ASSERT_FALSE(text.empty()) << help.file;
        std::set<const Binding*> beside_their_action;
        for (const std::string& entry : help.entries(text)) {
            const std::set<const Binding*> named = bindings_named(entry);
            // The actions the entry names a binding of that belongs to that action alone.
            std::set<Action> actions;
            for (const Binding* binding : named) {
                int owners = 0;
                for (size_t i = 0; i < BINDINGCOUNT; ++i) owners += std::string(BINDINGS[i].name) == binding->name;
                if (owners == 1) actions.insert(binding->action);
            }
            EXPECT_LE(actions.size(), 1u) << help.file << " puts bindings of different actions together: " << entry;
            if (actions.size() != 1) continue;
            for (const Binding* binding : named) {
                if (binding->action == *actions.begin()) beside_their_action.insert(binding);
            }
        }
        for (size_t i = 0; i < BINDINGCOUNT; ++i) {
            EXPECT_TRUE(beside_their_action.count(&BINDINGS[i]))
                << help.file << " does not name " << BINDINGS[i].name << " beside what it does ("
                << ACTION_NAMES.at(BINDINGS[i].action) << ")";
        }
    }
}

// The page hands the game only its own keys, by the browser's names for them, and leaves the rest to the
// browser: they are the table's keys.
TEST(Bindings, ThePageHandsTheGameExactlyTheTablesKeys) {
    const std::string page = read(std::string(BRAMBIT_SOURCE_DIR) + "/web/index.html");
    std::smatch list;
    ASSERT_TRUE(std::regex_search(page, list, std::regex("GAME_KEYS = \\[([^\\]]*)\\]")));
    std::set<std::string> passed;
    const std::string names = list[1].str();
    const std::regex quoted("\"([^\"]*)\"");
    for (std::sregex_iterator it(names.begin(), names.end(), quoted), end; it != end; ++it) passed.insert((*it)[1]);
    std::set<std::string> keys;
    for (size_t i = 0; i < BINDINGCOUNT; ++i) {
        if (BINDINGS[i].control != Control::key) continue;
        // The browser's key names, in lower case: "arrowleft" for SDL's "Left", " " for "Space".
        std::string name = SDL_GetKeyName(BINDINGS[i].code);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "left" || name == "right") name = "arrow" + name;
        if (name == "space") name = " ";
        keys.insert(name);
    }
    EXPECT_EQ(passed, keys);
}

}  // namespace
