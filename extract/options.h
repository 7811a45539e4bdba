// ExtractOptions, the record the shell hands to the extraction driver, and StringList.
#pragma once
#include "core/base.h"

class StringList {
 public:
  StringList();
  ~StringList();
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  // Adds an ANSI string with an optional UTF-16 companion (an empty one counts as none).
  void Add(const char* text, const wchar* wide = nullptr);
  void Rewind();
  // The next string and its companion (null when none); false at the end.
  bool Next(const char** text, const wchar** wide);
  // Copies the next string and companion (at most 1024 units each; empty when none).
  bool NextInto(char* text, wchar* wide);
  uint32 Count() const { return count_; }

 private:
  char* bytes_ = nullptr;
  size_t bytesUsed_ = 0, bytesCap_ = 0;
  wchar* wide_ = nullptr;
  size_t wideUsed_ = 0, wideCap_ = 0;
  uint32* offsets_ = nullptr;  // offsets of the ANSI strings that have a companion
  size_t offsetsUsed_ = 0, offsetsCap_ = 0;
  size_t cursor_ = 0, offsetIndex_ = 0, widePos_ = 0;
  uint32 count_ = 0;
};

struct ExtractOptions {
  ExtractOptions();
  ~ExtractOptions();
  char Command;              // 'X': extract with stored paths
  StringList FileMasks;      // "*"
  StringList ArchiveNames;   // the module file (or the archive given to zop)
  char Password[128];        // zero-terminated ANSI; wiped by the destructor
  bool ProcessSecurity;
  // Largest PPM model memory (MB) an entry may ask for; 0: as the archive asks (the
  // module). zop x/t --max-ppm-memory sets it; an entry that asks for more stops the run.
  uint32 PpmMemoryLimit = 0;
  // The archive must close with its end block (the module's own archive: the writer always
  // puts one there). A file that ends cleanly where a block should begin was cut at a block
  // boundary; that is reported as an unexpected end, so the run cannot end as a success.
  bool RequireEndBlock = false;
};
