// Finished workers are reaped at once, not at the next run: while any
// worker started by this process lives, a short timer on the event loop
// collects the ones that ended, so none stays a zombie. Child processes
// belong to the whole process, so this is one list. GUI thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orbi::workers {

// Starts the program `name` from the application folder (no arguments,
// standard input /dev/null) and watches it; its PID, or -1 and why.
pid_t start(std::string_view name, std::string* why);

// A worker was just started.
void watch(pid_t pid);
// True once the worker has ended and is reaped (here or by the timer), or
// when it is not a child of this process; never waits.
bool ended(pid_t pid);

}  // namespace orbi::workers
