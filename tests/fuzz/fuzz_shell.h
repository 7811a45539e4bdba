// A front end for fuzz targets: logs nothing, refuses every question, and turns a fatal
// exit into an abort so that the input that reached it is kept as a finding.
#pragma once

// Installs the fuzz shell (once) and clears the cancel state and remembered password.
void InstallFuzzShell();
