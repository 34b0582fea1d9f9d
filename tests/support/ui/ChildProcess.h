#pragma once

#include <sys/types.h>

// For a child just forked to run a helper server (Xvfb, the window manager)
// for the test that started it: the child goes with that test however it
// ends (at once, when the test is gone already), and its standard streams
// are /dev/null. Only calls that are safe between fork and exec.
void DetachChildStreams(pid_t parent);
