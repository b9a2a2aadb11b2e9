// Where modules are found without being named: beside the program, then on
// the search path.
#include <sys/auxv.h>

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

// What loadDefaultModules loaded, in order, while libraries are kept.
std::vector<std::string>& keptDefaults() {
    static std::vector<std::string> paths;
    return paths;
}

void loadFolder(const fs::path& folder) {
    for (const std::string& file : modulesIn(folder)) {
        // A module of the same name found earlier (beside the program, or
        // earlier on the path) wins.
        if (moduleLoaded(readLibraryDefinition(definitionPathFor(file)).module)) continue;
        load(file);
        if (keepsLibraries()) keptDefaults().push_back(file);
    }
}

}  // namespace

std::optional<std::string> programPathFrom(const std::string& exeLink, const char* execName) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(exeLink, ec);
    if (!ec && exe.is_absolute()) return exe.string();
    if (!execName || !*execName) return std::nullopt;
    // A relative name is the working folder's at the start; the program
    // never changes its working folder.
    const fs::path named = fs::absolute(execName, ec);
    if (ec || !fs::is_regular_file(named, ec)) return std::nullopt;
    return named.lexically_normal().string();
}

std::optional<std::string> programPath() {
    return programPathFrom("/proc/self/exe", reinterpret_cast<const char*>(::getauxval(AT_EXECFN)));
}

std::string programFolder() {
    const std::optional<std::string> path = programPath();
    return path ? fs::path(*path).parent_path().string() : std::string();
}

void loadDefaultModules() {
    content::registerContentClasses();
    static bool searched = false;
    if (keepsLibraries() && searched) {
        for (const std::string& file : keptDefaults()) load(file);
        return;
    }
    keptDefaults().clear();
    const std::string beside = programFolder();
    const char* path = std::getenv("KAVRIN_MODULE_PATH");
    if (beside.empty() && !path)
        throw LoadError(
            "cannot tell the folder this program is in (/proc/self/exe cannot be read), so no module "
            "is loaded from beside it; name the modules' folder in KAVRIN_MODULE_PATH");
    if (!beside.empty()) loadFolder(beside);
    if (path) {
        std::stringstream folders(path);
        std::string folder;
        while (std::getline(folders, folder, ':'))
            if (!folder.empty()) loadFolder(folder);
    }
    searched = keepsLibraries();
}

}  // namespace kavrin::loader
