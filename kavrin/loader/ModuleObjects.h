// The data objects a module made, found by where their code lives.
#pragma once

#include <cstddef>

namespace kavrin::loader {

// Drops, from the model and the library trees, every data object whose
// dynamic type is defined in the library loaded at libraryBase: the node
// keeps its place, name and variables and holds no data afterwards. Called
// before a module's library is closed, so no node is left holding an object
// whose destructor and handlers went with the library. Returns how many
// objects were dropped.
std::size_t dropObjectsOfLibrary(const void* libraryBase);

// The load address of the library that defines the given code address.
const void* libraryBaseOf(const void* address);

}  // namespace kavrin::loader
