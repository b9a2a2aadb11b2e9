// The test hooks, script globals that look inside the host or make it fail
// on purpose: forceuniforms({...}), liveobjects(), failnextallocation(),
// pendingevents(), killself(signal), writefile(path, text). Only the test
// build has them (ScriptHooks.cpp, linked with the test build's engine):
// kavrin-testing, the program the test suite runs, turns them on as it
// starts, and test programs once they call enableTestHooks(). The program
// that ships holds none of this; a model meets the names there as unknown
// globals.
#pragma once

namespace kavrin::script {

// Every script state has the hooks from now on, the one open already too.
void enableTestHooks();

// With the hooks, KAVRIN_TEST_INTERPRETED_TRIGGERS=1 in the environment has
// the interpreter run all trigger code, the forms the host runs natively
// included, for tests comparing the two.
inline constexpr const char* kInterpretedTriggersVariable = "KAVRIN_TEST_INTERPRETED_TRIGGERS";

}  // namespace kavrin::script
