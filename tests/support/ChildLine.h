#pragma once

#include <chrono>
#include <string>

// The first line a started program writes to the pipe `fd`, without its line
// end; what came before the pipe closed (the program ended) when no line end
// came. `guard` only ends a wait on a program that hangs: on a loaded machine
// a program may take many seconds to start, and one that fails closes the
// pipe at once.
std::string ReadChildLine(int fd, std::chrono::seconds guard = std::chrono::minutes(5));
