// One extraction run over one archive file, as the front ends start it: error state reset,
// options with the fixed policy (command X, mask "*", security restored), one session.
#pragma once

// Extracts (or, with testOnly, decodes and checks) every entry of archiveName below the
// current folder. password may be null. Returns the run's exit code.
int ExtractArchiveFile(const char* archiveName, const char* password, bool testOnly);
