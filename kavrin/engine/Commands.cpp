// The commands of loaded modules and the parameters of one call.
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin {

namespace {
// The commands of the libraries loaded into the process, which outlive any
// one engine state: the loader and the content library register them as
// they load. Never destroyed, as a library may still call while the
// process ends.
std::map<std::string, Command>& commandTable() {
    static auto* table = new std::map<std::string, Command>;
    return *table;
}
}  // namespace

void registerCommand(std::string name, Command command) { commandTable()[std::move(name)] = std::move(command); }

const std::map<std::string, Command>& commands() { return commandTable(); }

}  // namespace kavrin

namespace kavrin::api {

Variant _param(int index, CallPoint* call) {
    if (!call || index < 1 || static_cast<std::size_t>(index) > call->args.size()) return Variant();
    return call->args[static_cast<std::size_t>(index) - 1];
}

}  // namespace kavrin::api
