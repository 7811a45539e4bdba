// Runs one extraction (or test) of an archive in-process with dest as the current folder,
// as the module does below its destination. Returns the run's exit code.
#pragma once
#include <string>

#include "extract/run_extraction.h"

int ExtractInFolder(const std::string& archive, const std::string& dest, bool testOnly = false);
// The same, with whether a failure stopped the run (which the module then ends).
ExtractionEnd ExtractEndInFolder(const std::string& archive, const std::string& dest,
                                 bool testOnly = false);
