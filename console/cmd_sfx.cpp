// zop sfx: builds an installer: the Windows module, then an archive of the given paths
// whose comment is the installer's script.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/commands.h"
#include "extract/error_state.h"
#include "pack/archive_writer.h"
#include "pack/pack_cipher_aes.h"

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

bool ReadWholeFile(const char* path, std::string& bytes) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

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

// "-v" sizes: digits with an optional k or m (binary units). 0 when the text is no size.
uint64_t ParseSize(const char* text) {
  uint64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + uint64_t(*p - '0');
  }
  if (p == text) return 0;
  uint64_t unit = 1;
  if (*p == 'k' || *p == 'K') {
    unit = 1024;
    p++;
  } else if (*p == 'm' || *p == 'M') {
    unit = 1024 * 1024;
    p++;
  }
  if (*p != 0 || value > UINT64_MAX / unit) return 0;
  return value * unit;
}

void Wipe(void* data, size_t size) {
  volatile char* p = static_cast<volatile char*>(data);
  while (size-- > 0) *p++ = 0;
}

void OnSignal(int) {
  const char* partial = ArchiveWriter::PartialArchivePath();
  if (partial[0] != 0) unlink(partial);
  _exit(RC_USER_BREAK);
}
}  // namespace

int CmdSfx(int argc, char** argv) {
  WriterOptions options;
  options.Level = 3;  // as zop a: compressed unless -m0
  const char* module = nullptr;
  const char* script = nullptr;
  const char* output = nullptr;
  bool win64 = false;
  bool optionsEnded = false;
  std::vector<std::string> paths;
  char* passwordArg = nullptr;
  bool encryptHeaders = false;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
      paths.push_back(arg);
      continue;
    }
    auto value = [&](const char* name) -> const char* {
      size_t len = strlen(name);
      if (!strncmp(arg, name, len) && arg[len] != 0 && name[1] != '-') return arg + len;
      if (i + 1 < argc) return argv[++i];
      return nullptr;
    };
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
    } else if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
      fputs(kSfxUsage, stdout);
      return RC_SUCCESS;
    } else if (!strcmp(arg, "--win64")) {
      win64 = true;
    } else if (!strcmp(arg, "--module")) {
      if (!(module = value("--module"))) return UsageError("--module needs a file name");
    } else if (!strncmp(arg, "-o", 2)) {
      if (!(output = value("-o"))) return UsageError("-o needs a file name");
    } else if (!strncmp(arg, "-z", 2)) {
      if (!(script = value("-z"))) return UsageError("-z needs a file name");
    } else if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
      options.Level = arg[2] - '0';
    } else if (!strcmp(arg, "-s")) {
      options.Solid = true;
    } else if (!strcmp(arg, "-vn")) {
      options.NewNumbering = true;
    } else if (!strncmp(arg, "-v", 2)) {
      const char* size = arg[2] != 0 ? arg + 2 : (i + 1 < argc ? argv[++i] : "");
      options.VolumeSize = ParseSize(size);
      if (options.VolumeSize < 1024)
        return UsageError("-v needs a volume size of at least 1k, such as 700m or 100k");
    } else if (!strcmp(arg, "-p") || !strcmp(arg, "-hp")) {
      if (i + 1 >= argc) return UsageError("-p and -hp need a password (- : from ZOP_PASSWORD)");
      if (passwordArg) return UsageError("give one of -p and -hp, once");
      encryptHeaders = arg[1] == 'h';
      passwordArg = argv[++i];
    } else {
      std::string text = std::string("unknown option ") + arg + " for zop sfx";
      return UsageError(text.c_str());
    }
  }
  if (!output) return UsageError("zop sfx needs an output file (-o OUT.exe)");
  if (paths.empty()) return UsageError("zop sfx needs at least one file or folder to add");
  if (options.NewNumbering && options.VolumeSize == 0) return UsageError("-vn goes with -v SIZE");
  std::string firstVolume = FirstVolumeName(output, options.NewNumbering);
  if (options.VolumeSize != 0) output = firstVolume.c_str();

  // The password leaves the command line (as far as other processes see it) at once.
  char password[AesPackCipher::kMaxPassword + 1] = {};
  if (passwordArg) {
    const char* text = strcmp(passwordArg, "-") ? passwordArg : getenv("ZOP_PASSWORD");
    size_t length = text != nullptr ? strlen(text) : 0;
    if (length > 0 && length <= AesPackCipher::kMaxPassword) memcpy(password, text, length);
    Wipe(passwordArg, strlen(passwordArg));
    if (length == 0 || length > AesPackCipher::kMaxPassword) {
      fprintf(stderr, "zop: the password must have 1 to %u bytes\n",
              (unsigned)AesPackCipher::kMaxPassword);
      return RC_FATAL;
    }
  }
  AesPackCipher cipher(password, encryptHeaders);
  Wipe(password, sizeof password);
  if (passwordArg) {
    if (!cipher.Ready()) {
      fprintf(stderr, "zop: no random numbers for the salts; nothing written\n");
      return RC_FATAL;
    }
    options.Cipher = &cipher;
  }

  std::string modulePath = module ? module : DefaultModule(win64);
  std::string moduleBytes;
  if (!ReadWholeFile(modulePath.c_str(), moduleBytes) || moduleBytes.size() < 64 ||
      moduleBytes[0] != 'M' || moduleBytes[1] != 'Z') {
    fprintf(stderr, "zop: Cannot open the module %s (give one with --module FILE)\n",
            modulePath.c_str());
    return RC_OPEN;
  }
  options.Prefix.assign(moduleBytes.begin(), moduleBytes.end());
  if (script) {
    if (!ReadWholeFile(script, options.Comment)) {
      fprintf(stderr, "zop: Cannot open %s\n", script);
      return RC_OPEN;
    }
    options.HasComment = true;
  }

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGHUP, OnSignal);
  int code;
  {
    SfxEvents events;
    ArchiveWriter writer(options, &events);
    code = writer.Write(output, paths);
  }
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  if (code == RC_SUCCESS || code == RC_WARNING) {
    struct stat st;
    if (stat(output, &st) == 0) chmod(output, st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
  }
  return code;
}
