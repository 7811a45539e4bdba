// The end of a run: cleanups that lower floors register, and EndRun, which runs them and
// ends the process with the error state's code.
#pragma once
#include "core/base.h"

typedef void (*RunCleanup)();

// Registers a cleanup that EndRun calls before the process ends (in the order of
// registration). Registering the same function again changes nothing.
void AtRunEnd(RunCleanup cleanup);

// Notes the code, runs the registered cleanups (DiskFile closes every open file, deleting
// files still being created), calls the shell's fatal hook and ends the process with this
// code.
[[noreturn]] void EndRun(int code);
