// ProgressBar implementation.
#include "console/progress_bar.h"

#include <stdio.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr double kRedrawInterval = 0.5;  // seconds between redraws for the rate alone
constexpr int kBarWidth = 20;
constexpr int kDefaultColumns = 80;

// Monotonic time, so the rate and the redraw interval do not jump when the wall clock is changed.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int TerminalColumns() {
  winsize size;
  // The column count of the terminal behind stderr; 80 when the query fails or reports zero
  // columns.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

// "12.3 MB/s"
std::string Rate(double bytesPerSecond) {
  const char* units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
  int unit = 0;
  // Steps of 1000, stopping at GB/s: 1234567 bytes per second prints "1.2 MB/s".
  while (bytesPerSecond >= 1000 && unit < 3) {
    bytesPerSecond /= 1000;
    unit++;
  }
  char text[32];
  snprintf(text, sizeof text, "%.1f %s", bytesPerSecond, units[unit]);
  return text;
}

// "1:05" or "2:03:07"
std::string Duration(double seconds) {
  // Rounded to whole seconds: 65.4 prints "1:05" and 7387 prints "2:03:07".
  long s = long(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

ProgressBar::ProgressBar() : terminal_(isatty(STDERR_FILENO) != 0), startTime_(Now()) {}

double ProgressBar::Elapsed() const { return Now() - startTime_; }

std::string ProgressBar::Format(uint64_t done, uint64_t total, double seconds, const std::string& label,
                                int width) {
  if (done > total) done = total;
  // An empty total counts as finished, with 100% and a full bar. 30 of 120 bytes gives 25% and 5
  // of the 20 marks.
  int percent = total == 0 ? 100 : int(done * 100 / total);
  int filled = total == 0 ? kBarWidth : int(done * kBarWidth / total);
  char head[64];
  snprintf(head, sizeof head, "%3d%% [%s%s]", percent, std::string(size_t(filled), '#').c_str(),
           std::string(size_t(kBarWidth - filled), '-').c_str());
  std::string line = head;
  if (seconds > 0 && done > 0) {
    double rate = double(done) / seconds;
    line += "  " + Rate(rate);
    if (done < total) line += "  " + Duration(double(total - done) / rate) + " left";
  }
  if (!label.empty()) line += "  " + label;
  // The line must not wrap: cut it (at a character boundary) to the terminal's width.
  size_t room = width > 1 ? size_t(width - 1) : 0;
  // One column is left free so the line never wraps. A cut that lands on a UTF-8 continuation byte
  // moves back to the start of that character.
  if (line.size() > room) {
    size_t cut = room;
    while (cut > 0 && (uint8_t(line[cut]) & 0xC0) == 0x80) cut--;
    line.resize(cut);
  }
  return line;
}

void ProgressBar::Update(uint64_t done, uint64_t total, const std::string& label) {
  if (!terminal_) return;
  double now = Elapsed();
  int percent = total == 0 || done >= total ? 100 : int(done * 100 / total);
  // Drawing is skipped only when a line is already shown, the percentage is unchanged and less
  // than half a second has passed, so the first call always draws.
  if (shown_ && percent == lastPercent_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  lastPercent_ = percent;
  std::string line = Format(done, total, now, label, TerminalColumns());
  // The carriage return and the erase-to-end-of-line sequence rewrite the same terminal line in
  // place.
  fprintf(stderr, "\r\033[K%s", line.c_str());
  fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  shown_ = false;
}
