// Random model scripts from a small grammar of the script API and the
// module's commands: machines, breaks of every kind, members right and
// wrong, triggers drawn from snippets that delete what runs them, reset and
// run from inside, rename, put data on nodes, raise errors and return odd
// values. The same seed gives the same script.
#pragma once

#include <cstdint>
#include <string>

namespace modelfuzz {

std::string writeModelScript(std::uint64_t seed);
// As writeModelScript, without the snippets whose effect hangs on when
// the collector runs (finalizers): two runs of such a script that differ
// only in how much the interpreter allocates print the same.
std::string writeRepeatableModelScript(std::uint64_t seed);

}  // namespace modelfuzz
