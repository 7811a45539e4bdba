// Where zop takes the installer modules from when --module is not given: next to zop,
// from the installed share/zopkit folder beside zop's bin folder, or from the build tree.
#pragma once
#include <string>

struct ModuleLocation {
  std::string Path;   // the module file (the first candidate when none exists)
  const char* Where;  // "next to zop", "installed", "build tree", or "not found"
  bool Found;
};

ModuleLocation FindModule(bool win64);
