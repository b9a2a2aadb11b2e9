// A recursion through C deeper than the process's stack (`ulimit -s 256`
// under string.gsub calling itself) ends the program with one line instead
// of a bare signal 11. A fault elsewhere keeps the system's way: the
// signal, and a core where one is made.
#pragma once

namespace kavrin::files {

// Once per process, on its first thread, before any model code runs.
// Forked workers keep it.
void installStackOverflowReport();

}  // namespace kavrin::files
