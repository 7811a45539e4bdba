// zop sfx: builds an installer: the Windows module, then an archive of the given paths
// whose comment is the installer's script.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/commands.h"
#include "core/error_state.h"
#include "console/pack_command.h"
#include "pack/archive_writer.h"

namespace {
const char kSfxUsage[] =
    "usage: zop sfx [options] -o OUT.exe PATH...\n"
    "\n"
    "Builds a Windows installer: the self-extracting module followed by an archive of\n"
    "the files and folders given, with the script from -z as the archive comment.\n"
    "Names are stored relative to each PATH's parent folder.\n"
    "\n"
    "  -o FILE        the installer to write (required)\n"
    "  -z FILE        the installer's script (archive comment) from FILE\n"
    "  --module FILE  the module to use (default: zopsfx32.exe next to zop)\n"
    "  --win64        use the 64-bit module (zopsfx64.exe next to zop)\n"
    "  -m0 .. -m5     method: 0 stores, 1 (fastest) to 5 (best) compress (default 3)\n"
    "  -mf-           no filters for x86 code and sampled data\n"
    "  -s             solid archive\n"
    "  -v SIZE        split into volumes of SIZE bytes (k, m: binary units); the installer\n"
    "                 is the first, the others are OUT.z00, OUT.z01 ... next to it\n"
    "  -vn            with -v: volumes named OUT.part1.exe, OUT.part2.zop ...\n"
    "  -p PWD         encrypt the files' data with PWD (- : from ZOP_PASSWORD)\n"
    "  -hp PWD        encrypt the data and the headers, the script included\n"
    "  --             ends the options\n"
    "  -h, --help     this text\n"
    "\n"
    "Exit status: 0 success, 1 something was skipped, 2 read error, 5 write error,\n"
    "6 an input (module, script or path) could not be opened, 9 OUT could not be created.\n";

std::string OwnFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  *slash = 0;
  return path;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The module next to zop; in a build tree also the module flavour's own build folder.
std::string DefaultModule(bool win64) {
  std::string folder = OwnFolder();
  std::string candidates[] = {
      folder + (win64 ? "/zopsfx64.exe" : "/zopsfx32.exe"),
      folder + (win64 ? "/../win64/zopsfx.exe" : "/../win32/zopsfx.exe"),
  };
  for (const std::string& c : candidates)
    if (IsRegularFile(c)) return c;
  return candidates[0];
}

class SfxEvents : public WriterEvents {
 public:
  void Message(const std::string& text) override { fprintf(stderr, "zop: %s\n", text.c_str()); }
};

}  // namespace

int CmdSfx(int argc, char** argv) {
  PackCommand command;
  command.options.Level = 3;  // as zop a: compressed unless -m0
  const char* module = nullptr;
  const char* output = nullptr;
  bool win64 = false;
  bool optionsEnded = false;
  std::vector<std::string> paths;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
      paths.push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
    } else if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
      fputs(kSfxUsage, stdout);
      return RC_SUCCESS;
    } else if (!strcmp(arg, "--win64")) {
      win64 = true;
    } else if (!strcmp(arg, "--module")) {
      if (i + 1 >= argc) return UsageError("--module needs a file name");
      module = argv[++i];
    } else if (!strncmp(arg, "-o", 2)) {
      if (arg[2] != 0)
        output = arg + 2;
      else if (i + 1 < argc)
        output = argv[++i];
      else
        return UsageError("-o needs a file name");
    } else {
      int parsed = ParsePackOption(argc, argv, i, command);
      if (parsed == kPackOptionTaken) continue;
      if (parsed != kNotPackOption) return parsed;
      std::string text = std::string("unknown option ") + arg + " for zop sfx";
      return UsageError(text.c_str());
    }
  }
  if (!output) return UsageError("zop sfx needs an output file (-o OUT.exe)");
  if (paths.empty()) return UsageError("zop sfx needs at least one file or folder to add");

  std::string modulePath = module ? module : DefaultModule(win64);
  std::string moduleBytes;
  if (!ReadWholeFile(modulePath.c_str(), moduleBytes) || moduleBytes.size() < 64 ||
      moduleBytes[0] != 'M' || moduleBytes[1] != 'Z') {
    fprintf(stderr, "zop: Cannot open the module %s (give one with --module FILE)\n",
            modulePath.c_str());
    return RC_OPEN;
  }
  command.options.Prefix.assign(moduleBytes.begin(), moduleBytes.end());

  SfxEvents events;
  std::string installer;
  int code = RunPackCommand(command, output, paths, events, &installer);
  if (code == RC_SUCCESS || code == RC_WARNING) {
    struct stat st;
    if (stat(installer.c_str(), &st) == 0) chmod(installer.c_str(), st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
  }
  return code;
}
