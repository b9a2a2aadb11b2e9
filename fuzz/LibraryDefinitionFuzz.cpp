// The library definition file: any bytes are read as one. A file that is
// no definition is refused with a LoadError, never anything else; one that
// is becomes class nodes in the library as the loader makes them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"
#include "kavrin/loader/ClassNodes.h"
#include "kavrin/loader/LibraryDefinition.h"
#include "kavrin/loader/Loader.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        kavrin::setConsoleSink([](std::string_view) {});
        return "libdef-fuzz-" + std::to_string(getpid()) + ".kavrinlib.json";
    }();
    return path;
}

ObjectDataType* noObjects(const char*) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const kavrin::loader::LibraryDefinition definition = kavrin::loader::readLibraryDefinition(path);
        // Into the library as the loader puts it, then out again.
        TreeNode* folder = kavrin::loader::buildClassNodes(definition, noObjects);
        kavrin::deleteNode(folder);
    } catch (const kavrin::loader::LoadError&) {
        // A refused file: what the loader reports.
    }
    return 0;
}
