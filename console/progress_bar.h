// ProgressBar: one line on stderr while long work runs: percent, bar, rate and time left.
// It draws nothing when stderr is not a terminal, so logs and pipes stay clean.
#pragma once
#include <stdint.h>

#include <string>

class ProgressBar {
 public:
  ProgressBar();
  ~ProgressBar() { Clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Shows `done` of `total` bytes (label: what is being worked on, may be empty). Redraws
  // when the percentage changes, else at most twice a second (for the rate).
  void Update(uint64_t done, uint64_t total, const std::string& label = std::string());
  // Erases the line, so that a message can be printed; the next Update draws it again.
  void Clear();

  // The line for a terminal `width` columns wide, after `seconds` of work; for tests.
  static std::string Format(uint64_t done, uint64_t total, double seconds, const std::string& label,
                            int width);

 private:
  double Elapsed() const;
  bool terminal_;
  bool shown_ = false;
  double startTime_;
  double lastDraw_ = -1;
  int lastPercent_ = -1;
};
