/*
 * Opens module libraries, attaches them and takes them out of use again, keeping one list of
 * loaded modules and a map of loader state beside it, keyed by module address. load checks the
 * definition, the exports and the commands before the module's entry point runs, and registers
 * classes and commands after it. unload reverses this, removing nodes and objects while the
 * library's code is still mapped. processEnding makes just the closing calls and leaves the rest
 * standing. The alive flag shared with the bound commands ties these paths together.
 */
#include "kavrin/loader/Loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "kavrin/content/Content.h"
#include "kavrin/engine/Api.h"
#include "kavrin/loader/ClassNodes.h"
#include "kavrin/loader/CommandBinding.h"
#include "kavrin/loader/LibraryDefinition.h"
#include "kavrin/loader/ModuleObjects.h"

namespace kavrin::loader {

namespace fs = std::filesystem;

namespace {

using HookFn = void (*)();

// What the loader keeps about a module beyond LoadedModule.
struct ModuleState {
    LibraryDefinition definition;
    HookFn cleanup = nullptr;            // dllcleanup, may be absent
    std::shared_ptr<bool> alive;         // read by the module's commands
    // An id and not a pointer, so that unload can find out whether the folder still exists.
    double classFolderId = 0;            // "/<Module>" in the library
    std::vector<std::string> datatypes;  // what createsdtderivative may make
    std::vector<std::string> unsaved;    // of those, what a save keeps no values of
};

// Modules are held by pointer, so the references load returns and the keys of states() stay valid
// while the list grows or shrinks.
std::vector<std::unique_ptr<LoadedModule>>& modules() {
    static std::vector<std::unique_ptr<LoadedModule>> list;
    return list;
}

std::map<const LoadedModule*, ModuleState>& states() {
    static std::map<const LoadedModule*, ModuleState> map;
    return map;
}

// keepLibraries(): the libraries left open, by path, with their definitions.
struct KeptLibrary {
    void* handle = nullptr;
    LibraryDefinition definition;
};
bool keeping = false;
std::map<std::string, KeptLibrary>& kept() {
    static std::map<std::string, KeptLibrary> map;
    return map;
}

std::string canonicalPath(const std::string& path) {
    // canonical fails for a path that does not exist; the absolute form then serves until
    // definitionOf reports the missing file.
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    if (ec) p = fs::absolute(path, ec);
    return p.string();
}

std::string dlError() {
    const char* e = dlerror();
    return e ? e : "unknown reason";
}

void* symbolOf(void* handle, const std::string& name) {
    // Clears any older error, so that a later dlError() does not report one from before this
    // lookup.
    dlerror();
    return dlsym(handle, name.c_str());
}

// Closes a library that was opened but not taken into use.
class OpenLibrary {
public:
    OpenLibrary(void* handle) : handle_(handle) {}
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;
    ~OpenLibrary() {
        if (handle_) dlclose(handle_);
    }
    void* get() const { return handle_; }
    // Hands the handle over and leaves null behind, so the destructor closes nothing.
    void* release() { return std::exchange(handle_, nullptr); }

private:
    void* handle_;
};

int callEntryGuarded(EntryPoint entry, void* handle, Reason reason, const std::string& path) {
    // Whatever the entry point throws becomes a LoadError, so load fails in the same way as for a
    // missing symbol.
    try {
        return entry(handle, reason, nullptr);
    } catch (...) {
        throw LoadError("module " + path + " failed in its entry point: " + describeCurrentException());
    }
}

}  // namespace

// Unlike callEntryGuarded it lets exceptions through, and it gives 0 for a module without an entry
// point.
int callEntry(const LoadedModule& module, Reason reason) {
    if (!module.entry) return 0;
    return module.entry(module.handle, reason, nullptr);
}

namespace {

// The definition of the library at path (canonical), read from its file
// or kept from before; refused when its name is taken.
LibraryDefinition definitionOf(const std::string& libraryPath, const std::string& path,
                               const KeptLibrary* keptLibrary) {
    if (!keptLibrary) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw LoadError("module " + libraryPath + " does not exist");
        if (definitionPathFor(path).empty())
            throw LoadError("module " + libraryPath + " is not named libNAME.so, so it has no library definition");
    }
    const LibraryDefinition definition =
        keptLibrary ? keptLibrary->definition : readLibraryDefinition(definitionPathFor(path));
    // Refused before the library is opened: its classes would land among
    // the host's own.
    if (definition.module == content::hostClassFolder)
        throw LoadError("module " + path + " calls itself " + definition.module +
                        ", the name of the host's own classes; it needs a name of its own");
    // load already returned the module if the path was the same, so a match here is another
    // library claiming the same name. Names must be unique because data types are looked up by
    // them.
    for (auto& m : modules())
        if (m->name == definition.module)
            throw LoadError("module " + definition.module + " is loaded already (from " + m->libraryPath + ")");
    return definition;
}

// The module's entry point and factories, each there if the definition
// needs it.
std::unique_ptr<LoadedModule> moduleOf(const LibraryDefinition& definition, const std::string& path, void* handle) {
    auto module = std::make_unique<LoadedModule>();
    module->name = definition.module;
    module->libraryPath = path;
    module->definitionVersion = definition.version;
    module->entry = reinterpret_cast<EntryPoint>(symbolOf(handle, "DllMain"));
    if (!module->entry) throw LoadError("module " + path + " has no entry point DllMain");
    module->createObject = reinterpret_cast<ObjectFactoryFn>(symbolOf(handle, "createodtderivative"));
    module->createDataType = reinterpret_cast<DataTypeFactoryFn>(symbolOf(handle, "createsdtderivative"));
    if (!definition.classes.empty() && !module->createObject)
        throw LoadError("module " + path + " defines classes but exports no createodtderivative");
    if (!definition.datatypes.empty() && !module->createDataType)
        throw LoadError("module " + path + " defines data types but exports no createsdtderivative");
    return module;
}

using CommandSymbols = std::vector<std::pair<const CommandDefinition*, void*>>;

// Every command's function: all must be there before the module is attached.
CommandSymbols commandSymbolsOf(const LibraryDefinition& definition, const std::string& path, void* handle) {
    CommandSymbols commandSymbols;
    for (const CommandDefinition& cmd : definition.commands) {
        const std::string symbol = commandSymbol(cmd.name, cmd.returnsVariant);
        void* fn = symbolOf(handle, symbol);
        if (!fn)
            throw LoadError("module " + path + " does not export command " + cmd.name + " (symbol " + symbol + ")");
        // The pointer leads into definition.commands, so the definition passed in must outlive the
        // returned list.
        commandSymbols.emplace_back(&cmd, fn);
    }
    return commandSymbols;
}

// An attached module taken into the host: its hooks, classes, given
// variables and commands.
ModuleState takeIntoUse(const LibraryDefinition& definition, LoadedModule& module, const CommandSymbols& commands) {
    ModuleState state;
    state.definition = definition;
    state.cleanup = reinterpret_cast<HookFn>(symbolOf(module.handle, "dllcleanup"));
    state.alive = std::make_shared<bool>(true);
    state.datatypes = definition.datatypes;
    state.unsaved = definition.unsavedDatatypes;
    // Runs after the entry point accepted, but before the module's classes and commands exist in
    // the host.
    if (auto init = reinterpret_cast<HookFn>(symbolOf(module.handle, "dllinitialize"))) init();

    state.classFolderId = nodeId(buildClassNodes(definition, module.createObject));
    for (const std::string& name : definition.givenVariables) declareGivenVariable(name);
    for (const auto& [cmd, fn] : commands) {
        // Each command holds a share of the flag, so it can still read it after the module's state
        // is gone.
        registerCommand(cmd->name, bindCommand(fn, cmd->returnsVariant, module.name, state.alive));
        module.commandNames.push_back(cmd->name);
    }
    return state;
}

}  // namespace

LoadedModule& load(const std::string& libraryPath) {
    const std::string path = canonicalPath(libraryPath);
    // Loading the same file again gives the module already there; its entry point is not called a
    // second time.
    for (auto& m : modules())
        if (m->libraryPath == path) return *m;

    const auto keptLibrary = kept().find(path);
    const bool reopened = keptLibrary != kept().end();
    const LibraryDefinition definition = definitionOf(libraryPath, path, reopened ? &keptLibrary->second : nullptr);

    // A kept library was attached whole before: what follows cannot fail.
    OpenLibrary library(reopened ? keptLibrary->second.handle : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library.get()) throw LoadError("cannot open module " + path + ": " + dlError());
    // The definition and the handle were copied out above, so dropping the entry leaves nothing
    // dangling. From here the guard owns the handle.
    if (reopened) kept().erase(keptLibrary);

    auto module = moduleOf(definition, path, library.get());
    const CommandSymbols commandSymbols = commandSymbolsOf(definition, path, library.get());
    // An entry point that returns 0 refuses. A throw up to this point lets the guard close the
    // library, and nothing has been registered yet.
    if (callEntryGuarded(module->entry, library.get(), processAttach, path) == 0)
        throw LoadError("module " + path + " refused to attach");
    // Must come before takeIntoUse, which looks up the module's hooks through module.handle.
    module->handle = library.release();

    ModuleState state = takeIntoUse(definition, *module, commandSymbols);
    // Taken before the move below, which empties the local pointer but leaves the module at the
    // same address.
    LoadedModule& result = *module;
    states()[module.get()] = std::move(state);
    modules().push_back(std::move(module));
    return result;
}

void unload(LoadedModule& module) {
    auto& list = modules();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.get() == &module; });
    // A module that is not in the list, such as one already taken out, is left alone.
    if (it == list.end()) return;

    ModuleState state = std::move(states()[&module]);
    states().erase(&module);
    // Read before the flag is cleared on the next line; otherwise the cleanup hook and the detach
    // call would be skipped every time.
    const bool told = !*state.alive;  // processEnding made the two calls
    *state.alive = false;
    // The folder may be gone already, in which case the id gives no node.
    if (TreeNode* folder = api::tonode(state.classFolderId)) deleteNode(folder);
    // Objects of the module die while the module is whole.
    if (module.entry) dropObjectsOfLibrary(libraryBaseOf(reinterpret_cast<const void*>(module.entry)));
    if (state.cleanup && !told) state.cleanup();
    if (module.entry && !told) module.entry(module.handle, processDetach, nullptr);
    // With keeping on, the library stays open and its definition is stored with it, so the next
    // load of this path needs neither dlopen nor the definition file.
    if (module.handle && keeping)
        kept()[module.libraryPath] = {module.handle, std::move(state.definition)};
    else if (module.handle)
        dlclose(module.handle);
    forgetDataTypes();
    // Destroys the module, so it comes last; the caller's reference is dead afterwards.
    list.erase(it);
}

// Newest first, so a module goes before those loaded ahead of it. unload erases its entry, which
// ends the loop.
void unloadAll() {
    while (!modules().empty()) unload(*modules().back());
}

void processEnding() {
    static int processTerminating = 1;  // what a non-null reserved argument says
    auto& list = modules();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        LoadedModule& module = **it;
        ModuleState& state = states()[&module];
        // Skips a module already told, so a second call does nothing for it. Clearing the flag
        // also makes its commands throw from now on, and tells a later unload not to repeat the
        // two calls.
        if (!*state.alive) continue;
        *state.alive = false;
        if (state.cleanup) state.cleanup();
        if (module.entry) module.entry(module.handle, processDetach, &processTerminating);
    }
}

const std::vector<std::unique_ptr<LoadedModule>>& loaded() { return modules(); }

bool savesNoValuesOf(const std::string& typeName) {
    // Splits "A::T" at position 1 into module "A" and type "T". A name without "::" belongs to no
    // module.
    const auto colons = typeName.find("::");
    if (colons == std::string::npos) return false;
    for (const auto& m : modules()) {
        if (m->name != typeName.substr(0, colons)) continue;
        const auto& unsaved = states()[m.get()].unsaved;
        return std::find(unsaved.begin(), unsaved.end(), typeName.substr(colons + 2)) != unsaved.end();
    }
    return false;
}

// Nothing here switches it off again: once set, it holds for each later unload.
void keepLibraries() { keeping = true; }

bool keepsLibraries() { return keeping; }

SimpleDataType* createDataType(const std::string& typeName) {
    const auto colons = typeName.find("::");
    if (colons == std::string::npos) return nullptr;
    const std::string moduleName = typeName.substr(0, colons);
    const std::string className = typeName.substr(colons + 2);
    for (const auto& m : modules()) {
        if (m->name != moduleName || !m->createDataType) continue;
        const auto& types = states()[m.get()].datatypes;
        // The factory is asked just for types the definition lists; another name gives null
        // without entering the module.
        if (std::find(types.begin(), types.end(), className) == types.end()) return nullptr;
        return m->createDataType(className.c_str());
    }
    return nullptr;
}

}  // namespace kavrin::loader
