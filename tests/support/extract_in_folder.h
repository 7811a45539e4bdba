// Runs one extraction (or test) of an archive in-process with dest as the current folder,
// as the module does below its destination (requireEndBlock: as the module reads its own
// archive). Returns the run's exit code.
#pragma once
#include <string>

#include "extract/run_extraction.h"

// requireEndBlock: as the module reads its own archive (an archive without its end block
// was cut short).
int ExtractInFolder(const std::string& archive, const std::string& dest, bool testOnly = false,
                    bool requireEndBlock = false);
// The same, with whether a failure stopped the run (which the module then ends).
ExtractionEnd ExtractEndInFolder(const std::string& archive, const std::string& dest,
                                 bool testOnly = false, bool requireEndBlock = false);
