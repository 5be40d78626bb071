#include "checks.h"

#include "platform.h"

namespace game {

namespace {

// What kept an asset from being read, in the player's words.
std::string read_failure(FileProblem problem, const std::string& error) {
    switch (problem) {
    case FileProblem::not_found:
        return "not found in " + working_folder() + " (" + why_files_folder() + ")";
    case FileProblem::dangling_link:
        return "it is a link to nothing: what it points to is not there";
    case FileProblem::no_permission:
        return "no permission to read it";
    case FileProblem::link_loop:
        return "it is a link that leads round in a circle";
    case FileProblem::cannot_open:
        return "cannot open it: " + error;
    case FileProblem::folder:
        return "not a regular file but a folder";
    case FileProblem::pipe:
        return "not a regular file but a pipe";
    case FileProblem::device:
        return "not a regular file but a device";
    case FileProblem::socket:
        return "not a regular file but a socket";
    case FileProblem::other_kind:
        return "not a regular file";
    case FileProblem::replaced:
        return "the file was replaced by another while it was opened";
    case FileProblem::empty:
        return "the file is empty";
    case FileProblem::too_large:
        return "the file is larger than " + std::to_string(ASSETMAXBYTES >> 20) + " MiB, more than any asset needs";
    case FileProblem::cannot_read:
        return "cannot read it: " + error;
    case FileProblem::shrank:
        return "the file shrank while it was read";
    case FileProblem::none:
        break;
    }
    return "";
}

}  // namespace

bool read_asset_file(const char* name, std::vector<Uint8>& bytes, std::string& why, FileProblem* problem) {
    std::string error;
    const FileProblem found = read_regular_file(name, ASSETMAXBYTES, bytes, error);
    why = read_failure(found, error);
    if (problem) *problem = found;
    return found == FileProblem::none;
}

}  // namespace game
