// The module loader: plays the operating system's part and the host's.
//
// It opens a module library together with its library definition file
// (NAME.kavrinlib.json beside libNAME.so: class nodes with variables and
// defaults, data types, commands), calls the library's entry point DllMain
// with the process-attach reason and refuses the library when that returns
// 0, calls dllinitialize, builds the module's class nodes under the library
// root ("/<Module>/<Class>"), and registers every command (kavrin::commands)
// under its script name. Unloading drops the data objects the module made
// (their nodes stay, without data), calls dllcleanup, then DllMain with the
// process-detach reason, then closes the library; at the end of the process
// (processEnding) only the two calls are made.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kavrin/engine/Engine.h"

namespace kavrin::loader {

// Entry point reasons, as the operating system passes them.
enum Reason : unsigned long {
    processDetach = 0,
    processAttach = 1,
    threadAttach = 2,
    threadDetach = 3,
};

using EntryPoint = int (*)(void* module, unsigned long reason, void* reserved);
using ObjectFactoryFn = ObjectDataType* (*)(const char*);
using DataTypeFactoryFn = SimpleDataType* (*)(const char*);

// A load that cannot complete; what() is one clear sentence naming the file.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadedModule {
    std::string name;           // "Ostrelle"
    std::string libraryPath;    // the .so opened
    int definitionVersion = 1;  // the "version" of its library definition
    void* handle = nullptr;     // dlopen handle
    EntryPoint entry = nullptr;
    ObjectFactoryFn createObject = nullptr;      // createodtderivative
    DataTypeFactoryFn createDataType = nullptr;  // createsdtderivative
    std::vector<std::string> commandNames;       // as registered
};

// Loads one module library (throws LoadError). Loading the same path twice
// gives the module already loaded.
LoadedModule& load(const std::string& libraryPath);

// The modules built beside the running program (libNAME.so files that have
// a NAME.kavrinlib.json beside them), then those on the search path
// (KAVRIN_MODULE_PATH, colon-separated folders). Throws LoadError.
void loadDefaultModules();

// Calls a module's entry point with a reason directly (tests of attach).
int callEntry(const LoadedModule& module, Reason reason);

void unload(LoadedModule& module);
void unloadAll();
// The process is ending with the modules' objects still in the model: as
// the operating system does at exit, calls each module's dllcleanup and
// then DllMain with the process-detach reason and a non-null reserved
// argument, last loaded first, and neither drops objects nor closes a
// library. The modules' commands refuse to run afterwards.
void processEnding();
const std::vector<std::unique_ptr<LoadedModule>>& loaded();

// From now on the process keeps every library it opens, and the definition
// read with it, to its end: unloading a module detaches it as ever (its
// objects dropped, dllcleanup, DllMain with the process-detach reason) but
// leaves the library open, and loading it again attaches it again without
// reading a file or opening a library; loadDefaultModules loads what it
// found the first time. For a worker that runs many replications, each on
// modules attached as a fresh process attaches them.
void keepLibraries();
bool keepsLibraries();

// A new data object for a reported type name ("Ostrelle::IntVector"): the
// factory of the loaded module of that name, given the bare class name,
// when the module's definition lists it under "datatypes". Null otherwise.
// The caller owns the object until it attaches it to a node.
SimpleDataType* createDataType(const std::string& typeName);

// Whether the definition of the module of that reported type name lists
// it under "unsavedDatatypes": a save keeps such an object, not its values.
bool savesNoValuesOf(const std::string& typeName);

// The running program's file: what exeLink (/proc/self/exe) names, else
// execName, the name the kernel gave the program at its start (AT_EXECFN),
// made absolute, when it names a regular file. Nothing when neither tells:
// the working folder is never taken for the program's.
std::optional<std::string> programPathFrom(const std::string& exeLink, const char* execName);
std::optional<std::string> programPath();
// The folder of the running program; empty when it cannot be known.
std::string programFolder();

// The symbol under which a command is exported: its bare name for commands
// returning a number, the C++ symbol of its signature for those returning a
// Variant. The one place that knows the mapping.
std::string commandSymbol(const std::string& commandName, bool returnsVariant);

}  // namespace kavrin::loader
