// Running the zop binary from tests: arguments, optional working folder and extra
// environment, captured stdout and stderr, and the exit code.
#pragma once
#include <string>
#include <vector>

struct ZopRun {
  int exitCode = -1;  // the process's exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

struct ZopRunOptions {
  std::string cwd;                  // working folder; empty = the test's
  std::vector<std::string> env;     // "NAME=value" entries added to (or replacing in) the environment
  std::string input;                // bytes for stdin (stdin is /dev/null when empty)
};

// Runs `program` with `args` (args[0] is the first argument, not the program name).
ZopRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const ZopRunOptions& options = ZopRunOptions());
// Runs the zop binary of this build.
ZopRun RunZop(const std::vector<std::string>& args, const ZopRunOptions& options = ZopRunOptions());

// Splits text into lines (without "\n"; a trailing empty line is dropped) and a line into
// tab-separated fields.
std::vector<std::string> SplitLines(const std::string& text);
std::vector<std::string> SplitTabs(const std::string& line);
