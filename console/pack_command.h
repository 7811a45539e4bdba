// What zop a and zop sfx share: the packing options (-m, -s, -v, -vn, -z, -p, -hp), the
// password, the comment, and one guarded run of the archive writer.
#pragma once
#include <string>
#include <vector>

#include "pack/archive_writer.h"

struct PackCommand {
  WriterOptions options;
  const char* commentFile = nullptr;  // -z
  char* passwordArg = nullptr;        // the value of -p or -hp (blanked once read)
  bool encryptHeaders = false;        // -hp
};

// Results of ParsePackOption.
constexpr int kNotPackOption = -1;
constexpr int kPackOptionTaken = 0;

// Takes argv[i] (and its value, advancing i) when it is a packing option. Returns
// kPackOptionTaken, kNotPackOption, or an exit code after a usage error was printed.
int ParsePackOption(int argc, char** argv, int& i, PackCommand& command);

// --acl and --stream: a named sub-block after an entry (for round trips of descriptors and
// streams). Same results as ParsePackOption.
int ParseSubBlockOption(int argc, char** argv, int& i, WriterOptions& options);

// Writes archive (the first volume's name is derived with -v) from paths: obtains the
// password, reads the comment, sets up encryption, removes partial output on a break,
// and wipes every password copy afterwards. Returns the exit code.
// The name written first (the archive, or its first volume) goes to writtenName if given.
int RunPackCommand(PackCommand& command, const char* archive, const std::vector<std::string>& paths,
                   WriterEvents& events, std::string* writtenName = nullptr);

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const char* path, std::string& bytes);
