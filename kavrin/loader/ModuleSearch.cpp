// Where modules are found without being named: beside the program, then on
// the search path.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kavrin/content/Content.h"
#include "kavrin/loader/LibraryDefinition.h"
#include "kavrin/loader/Loader.h"

namespace kavrin::loader {

namespace fs = std::filesystem;

namespace {

// The libNAME.so files of a folder that have a definition beside them, in
// name order (so the load order does not depend on the file system).
std::vector<std::string> modulesIn(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().string();
        const std::string definition = definitionPathFor(file);
        if (definition.empty() || !fs::is_regular_file(definition, ec)) continue;  // e.g. the host's own libraries
        found.push_back(file);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool moduleLoaded(const std::string& name) {
    return std::any_of(loaded().begin(), loaded().end(), [&](const auto& m) { return m->name == name; });
}

void loadFolder(const fs::path& folder) {
    for (const std::string& file : modulesIn(folder)) {
        // A module of the same name found earlier (beside the program, or
        // earlier on the path) wins.
        if (moduleLoaded(readLibraryDefinition(definitionPathFor(file)).module)) continue;
        load(file);
    }
}

}  // namespace

std::string programFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec).string();
    return exe.parent_path().string();
}

void loadDefaultModules() {
    content::registerContentClasses();
    loadFolder(programFolder());
    if (const char* path = std::getenv("KAVRIN_MODULE_PATH")) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
            if (!folder.empty()) loadFolder(folder);
    }
}

}  // namespace kavrin::loader
