// The progress line: what it shows for given work and time, that it never wraps, and that
// zop draws it on a terminal only (run under a pseudo-terminal, then with a pipe).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "console/progress_bar.h"
#include "console/volume_progress.h"
#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

TEST(ProgressBar, LineShowsPercentRateAndTimeLeft) {
  struct Case {
    uint64_t done, total;
    double seconds;
    const char* label;
    int width;
    const char* line;
  } cases[] = {
      {0, 1000, 0, "", 80, "  0% [--------------------]"},
      {500, 1000, 2.0, "a.txt", 80, " 50% [##########----------]  250.0 B/s  0:02 left  a.txt"},
      {3000000, 9000000, 1.5, "", 80, " 33% [######--------------]  2.0 MB/s  0:03 left"},
      {1000, 4000000000, 1.0, "", 80, "  0% [--------------------]  1.0 kB/s  1111:06:39 left"},
      {1000, 1000, 4.0, "", 80, "100% [####################]  250.0 B/s"},
      {1200, 1000, 4.0, "", 80, "100% [####################]  250.0 B/s"},  // more than announced
      {0, 0, 0, "", 80, "100% [####################]"},
      {500, 1000, 2.0, "a.txt", 30, " 50% [##########----------]  "},
      {500, 1000, 2.0, "d\xC3\xA9j\xC3\xA0", 65, " 50% [##########----------]  250.0 B/s  0:02 left  d\xC3\xA9j\xC3\xA0"},
      {500, 1000, 2.0, "d\xC3\xA9j\xC3\xA0", 54, " 50% [##########----------]  250.0 B/s  0:02 left  d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = ProgressBar::Format(c.done, c.total, c.seconds, c.label, c.width);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(line.size(), size_t(c.width));
  }
}

// Runs zop with stdout and stderr on a pseudo-terminal; returns what it wrote there.
std::string RunOnTerminal(const std::vector<std::string>& args, int& exitCode) {
  std::vector<char*> argv;
  std::string bin = ZOP_BIN;
  argv.push_back(const_cast<char*>(bin.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int master = -1;
  winsize size = {24, 100, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    exitCode = -2;  // no pseudo-terminal on this machine
    return std::string();
  }
  if (pid == 0) {
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    out.append(buffer, size_t(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(ProgressBar, DrawnOnATerminalOnly) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "big.bin", testdata::Noise(1 << 20, 5)));
  for (const char* command : {"a", "sfx", "t", "x"}) {
    SCOPED_TRACE(command);
    std::string name = std::string(command);
    std::vector<std::string> args;
    if (name == "a") args = {"a", "-m1", dir / "p.zop", dir / "big.bin"};
    if (name == "sfx") args = {"sfx", "--win64", "-o", dir / "p.exe", dir / "big.bin"};
    if (name == "t") args = {"t", dir / "p.zop"};
    if (name == "x") args = {"x", "-y", "-o", dir / "out", dir / "p.exe"};
    int code = -1;
    std::string shown = RunOnTerminal(args, code);
    if (code == -2) GTEST_SKIP() << "no pseudo-terminal available";
    EXPECT_EQ(code, 0) << shown;
    // Packing counts the files' bytes, so it ends at 100%; extraction counts the archive's
    // bytes as they are read and ends when the data is complete.
    if (name == "a" || name == "sfx") {
      EXPECT_NE(shown.find("100% [####################]"), std::string::npos) << shown;
    }
    EXPECT_NE(shown.find("% [#"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/s"), std::string::npos) << "no rate: " << shown;
    EXPECT_NE(shown.find("\r\x1b[K"), std::string::npos) << "the line is not erased";

    ZopRun piped = RunZop(args);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  }
}

// Reports of positions in volumes of 100, 100 and 50 bytes (the engine's view) become
// positions over the set of 250 bytes.
TEST(ProgressBar, PositionsOverAVolumeSet) {
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
    std::vector<std::pair<uint64_t, uint64_t>> reports;  // total, done
    std::vector<uint64_t> positions;
    uint64_t total;
  } cases[] = {
      {"three volumes", {100, 100, 50}, {{100, 10}, {100, 90}, {100, 5}, {100, 99}, {50, 3}, {50, 40}},
       {10, 90, 105, 199, 203, 240}, 250},
      {"a volume passed within one read", {100, 100, 50}, {{100, 90}, {50, 7}}, {90, 207}, 250},
      {"one volume", {400}, {{400, 0}, {400, 399}}, {0, 399}, 400},
      {"more volumes than found", {100}, {{100, 90}, {80, 10}}, {90, 110}, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeSetCount count(c.sizes);
    for (size_t i = 0; i < c.reports.size(); i++)
      EXPECT_EQ(count.Position(c.reports[i].first, c.reports[i].second), c.positions[i]) << i;
    EXPECT_EQ(count.Total(), c.total);
  }
}

// The percentages drawn while zop t and zop x read multi-volume archives and installers:
// they rise over the whole set and reach 100% before the line is erased at the end.
TEST(ProgressBar, ReachesAHundredOverAllVolumes) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "big.bin", testdata::Noise(1 << 20, 7)));
  ASSERT_EQ(RunZop({"a", "-m0", "-v", "300k", dir / "p.zop", dir / "big.bin"}).exitCode, 0);
  ASSERT_EQ(RunZop({"a", "-m1", "-v", "200k", "-vn", dir / "n.zop", dir / "big.bin"}).exitCode, 0);
  ASSERT_EQ(RunZop({"sfx", "--win64", "-m0", "-v", "300k", "-o", dir / "s.exe", dir / "big.bin"}).exitCode, 0);
  const std::vector<std::vector<std::string>> runs = {
      {"t", dir / "p.zop"}, {"t", dir / "n.part1.zop"}, {"t", dir / "s.exe"},
      {"x", "-y", "-o", dir / "out", dir / "p.zop"}, {"x", "-y", "-o", dir / "out", dir / "s.exe"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    int code = -1;
    std::string shown = RunOnTerminal(args, code);
    if (code == -2) GTEST_SKIP() << "no pseudo-terminal available";
    EXPECT_EQ(code, 0) << shown;
    std::vector<int> percents;
    for (size_t at = shown.find("\r\x1b[K"); at != std::string::npos;
         at = shown.find("\r\x1b[K", at + 1)) {
      size_t percent = shown.find("% [", at);
      if (percent != std::string::npos && percent <= at + 7)
        percents.push_back(atoi(shown.substr(at + 4, percent - at - 4).c_str()));
    }
    ASSERT_GE(percents.size(), 3u) << shown;
    for (size_t i = 1; i < percents.size(); i++)
      EXPECT_GE(percents[i], percents[i - 1]) << "the bar went back at report " << i << "\n" << shown;
    EXPECT_EQ(percents.back(), 100) << shown;
    size_t last = shown.rfind("100% [####################]");
    EXPECT_NE(shown.find("\r\x1b[K", last), std::string::npos) << "the line is not erased\n" << shown;
  }
}

}  // namespace
