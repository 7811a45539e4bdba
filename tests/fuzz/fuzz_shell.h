// A front end for fuzz targets: logs nothing, refuses every question, and turns a fatal
// exit into an abort so that the input that reached it is kept as a finding.
#pragma once

// Installs the fuzz shell (once) and clears the cancel state and remembered password.
void InstallFuzzShell();

#include <stddef.h>
#include <stdint.h>

// Writes the input to this process's own temp file (named with tag, removed at exit) and
// returns its path; null when it cannot be written.
const char* WriteFuzzInput(const char* tag, const uint8_t* data, size_t size);

// Instructions a filter run may execute in the fuzz targets instead of 25 million: an
// endless program ends quickly (the limit itself is tested by the unit tests).
constexpr int kFuzzFilterBudget = 200000;
