// What zop a and zop sfx share: the packing options (-m, -s, -mt, -v, -vn, -z, -p, -hp), the
// password, the comment, and one guarded run of the archive writer.
#pragma once
#include <string>
#include <vector>

#include "console/option_table.h"
#include "fsys/host_files.h"
#include "pack/archive_writer.h"

struct PackCommand {
  WriterOptions options;
  const char* commentFile = nullptr;  // -z
  char* passwordArg = nullptr;        // the value of -p or -hp (blanked once read)
  bool encryptHeaders = false;        // -hp
  int threads = 0;                    // -mt; 0: one per core of the machine
};

// The packing options' table entries (installer: as zop sfx reads them, else as zop a).
std::vector<OptionSpec> PackOptionSpecs(bool installer);

// Results of TakePackOption besides an exit code after a usage error.
constexpr int kNotPackOption = -1;
constexpr int kPackOptionTaken = 0;

// Takes the packing option id that parser has just read into command.
int TakePackOption(int id, const OptionParser& parser, PackCommand& command);

// Writes archive (the first volume's name is derived with -v) from paths: obtains the
// password, reads the comment, sets up encryption, removes partial output on a break,
// and wipes every password copy afterwards. Returns the exit code.
// The name written first (the archive, or its first volume) goes to writtenName if given.
int RunPackCommand(PackCommand& command, const char* archive, const std::vector<std::string>& paths,
                   WriterEvents& events, std::string* writtenName = nullptr);

