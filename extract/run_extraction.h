// One extraction run over one archive file, as the front ends start it: error state reset,
// options with the fixed policy (command X, mask "*", security restored), one session.
#pragma once

#include "core/base.h"

class Unpacker;

// How a run ended. With ended, a failure stopped it (a read, seek, close or write failure,
// a next volume that is no archive, a cancelled question): it is reported, the partial
// output is gone, and the caller ends the run with code (the module through EndRun).
// Otherwise code is the error state's exit code.
struct ExtractionEnd {
  int code;
  bool ended;
};

// Extracts (or, with testOnly, decodes and checks) every entry of archiveName below the
// current folder. password may be null. ppmMemoryLimit (MB, 0: none) refuses entries whose
// PPM model asks for more. decoder, when given, is used instead of a new one (a caller that
// runs many extractions keeps one window and model heap). requireEndBlock: an archive
// without its end block is reported as cut short (the module's own archive).
ExtractionEnd ExtractArchiveFile(const char* archiveName, const char* password, bool testOnly,
                                 uint32 ppmMemoryLimit = 0, Unpacker* decoder = nullptr,
                                 bool requireEndBlock = false);
