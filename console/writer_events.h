// TermWriterEvents: how zop a and zop sfx report while writing: messages on stderr, and
// on a terminal a progress bar with the name of the file being packed.
#pragma once
#include <stdio.h>

#include <string>

#include "console/progress_bar.h"
#include "pack/archive_writer.h"

class TermWriterEvents : public WriterEvents {
 public:
  void Message(const std::string& text) override {
    bar_.Clear();
    fprintf(stderr, "zop: %s\n", text.c_str());
  }
  void Progress(const std::string& name, uint64_t done, uint64_t total) override {
    bar_.Update(done, total, name);
  }
  void End() { bar_.Clear(); }

 private:
  ProgressBar bar_;
};
