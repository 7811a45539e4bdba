// zop a: creates an archive from files and folders.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/commands.h"
#include "console/term_shell.h"
#include "extract/crypto/block_decryptor.h"
#include "extract/error_state.h"
#include "pack/archive_writer.h"
#include "pack/pack_cipher_aes.h"
#include "shell/callbacks.h"

namespace {

// Compression levels: 0 is stored, 1 (fastest) to 5 (best); 3 is the default.
constexpr int kDefaultLevel = 3;

const char kAddUsage[] =
    "usage: zop a [options] ARCHIVE PATH...\n"
    "\n"
    "Creates ARCHIVE from the files and folders given (folders with all they contain).\n"
    "Names are stored relative to each PATH's parent folder: zop a out.zop dir stores\n"
    "dir\\a.txt. An existing ARCHIVE is replaced once the new one is complete.\n"
    "\n"
    "  -m0 .. -m5   method: 0 stores, 1 (fastest) to 5 (best) compress; default -m3\n"
    "  -s           solid archive: files continue each other's compression state\n"
    "  -z FILE      archive comment (the installer's script) from FILE\n"
    "  -p PWD       encrypt the files' data with the password PWD\n"
    "  -hp PWD      encrypt the files' data and all headers (names, sizes, comment)\n"
    "               with PWD; the archive cannot even be listed without it\n"
    "  -v SIZE      split the archive into volumes of at most SIZE bytes (a suffix k or m\n"
    "               counts 1024 or 1048576 bytes; at least 1k). ARCHIVE is the first\n"
    "               volume, the next ones are named from it: out.zop, out.z00, out.z01...\n"
    "  -vn          with -v: name the volumes by number, out.part1.zop, out.part2.zop...\n"
    "               (\".part1\" is added to an ARCHIVE name that holds no number)\n"
    "  --           ends the options\n"
    "  -h, --help   this text\n"
    "\n"
    "Passwords: PWD given as \"-\" is taken from the environment variable\n"
    "ZOP_PASSWORD when it is set, else asked twice on the terminal without echo. That is\n"
    "the better way: a password on the command line can be seen by other users of the\n"
    "machine. At most 126 bytes; installers read the password in the Windows ANSI code\n"
    "page, so characters outside it cannot be typed there.\n"
    "\n"
    "Exit status: 0 success, 1 something was skipped, 2 read error, 5 write error,\n"
    "6 an input could not be opened, 9 the archive could not be created.\n";

class ConsoleEvents : public WriterEvents {
 public:
  ConsoleEvents() : terminal_(isatty(STDERR_FILENO) != 0) {}
  ~ConsoleEvents() override { EndLine(); }

  void Message(const std::string& text) override {
    EndLine();
    fprintf(stderr, "zop: %s\n", text.c_str());
  }

  void Progress(const std::string& name, uint64_t done, uint64_t total) override {
    if (!terminal_) return;
    int percent = total == 0 ? 100 : (int)(done * 100 / total);
    if (percent == lastPercent_ && name == lastName_) return;
    lastPercent_ = percent;
    lastName_ = name;
    std::string shown = name;
    if (shown.size() > 60) {
      size_t cut = shown.size() - 57;
      while (cut < shown.size() && ((uint8_t)shown[cut] & 0xC0) == 0x80) cut++;  // whole characters
      shown = "..." + shown.substr(cut);
    }
    fprintf(stderr, "\r\x1b[K%3d%%  %s", percent, shown.c_str());
    fflush(stderr);
    lineOpen_ = true;
  }

  void EndLine() {
    if (lineOpen_) fputs("\r\x1b[K", stderr);
    lineOpen_ = false;
  }

 private:
  bool terminal_;
  bool lineOpen_ = false;
  int lastPercent_ = -1;
  std::string lastName_;
};

// A break leaves no half archive behind.
void OnSignal(int signal) {
  ArchiveWriter::RemovePartialArchive();
  _exit(RC_USER_BREAK);
}

// "-v" sizes: digits with an optional k or m (binary units). 0 when the text is no size.
uint64_t ParseVolumeSize(const char* text) {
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

// Below this, headers alone would fill the volumes.
constexpr uint64_t kMinVolumeSize = 1024;

bool ReadWholeFile(const char* path, std::string& text) {
  FILE* file = fopen(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

void Wipe(void* data, size_t size) {
  volatile char* p = static_cast<volatile char*>(data);
  while (size-- > 0) *p++ = 0;
}

// The password for -p/-hp into out (kMaxPassword bytes and a terminator): the option's
// value, or for "-" ZOP_PASSWORD or two prompts on the terminal. Prints why and returns
// false when there is none.
bool ObtainPassword(const char* given, char* out) {
  const size_t room = AesPackCipher::kMaxPassword + 1;
  char typed[512];
  char again[512];
  const char* text = given;
  if (!strcmp(given, "-")) {
    text = getenv("ZOP_PASSWORD");
    if (text == nullptr || *text == 0) {
      if (!PromptLine("Password: ", typed, sizeof typed, true)) {
        fprintf(stderr, "zop: no password: set ZOP_PASSWORD or run on a terminal\n");
        return false;
      }
      bool same = PromptLine("Password again: ", again, sizeof again, true) &&
                  strcmp(typed, again) == 0;
      Wipe(again, sizeof again);
      if (!same) {
        Wipe(typed, sizeof typed);
        fprintf(stderr, "zop: the passwords differ\n");
        return false;
      }
      text = typed;
    }
  }
  size_t length = strlen(text);
  bool ok = length > 0 && length < room;
  if (ok) memcpy(out, text, length + 1);
  Wipe(typed, sizeof typed);
  if (length == 0) fprintf(stderr, "zop: the password is empty\n");
  if (length >= room)
    fprintf(stderr, "zop: the password is longer than %u bytes\n",
            (unsigned)AesPackCipher::kMaxPassword);
  return ok;
}

}  // namespace

int CmdAdd(int argc, char** argv) {
  WriterOptions options;
  options.Level = kDefaultLevel;
  const char* commentFile = nullptr;
  const char* archive = nullptr;
  std::vector<std::string> paths;
  bool optionsEnded = false;
  char* passwordArg = nullptr;  // the argument of -p or -hp
  bool encryptHeaders = false;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == 0) {
      if (!archive)
        archive = arg;
      else
        paths.push_back(arg);
      continue;
    }
    if (!strcmp(arg, "--")) {
      optionsEnded = true;
    } else if (!strcmp(arg, "-h") || !strcmp(arg, "--help")) {
      fputs(kAddUsage, stdout);
      return RC_SUCCESS;
    } else if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
      options.Level = arg[2] - '0';
    } else if (!strcmp(arg, "-s")) {
      options.Solid = true;
    } else if (!strcmp(arg, "-vn")) {
      options.NewNumbering = true;
    } else if (!strncmp(arg, "-v", 2)) {
      const char* size = arg[2] != 0 ? arg + 2 : (i + 1 < argc ? argv[++i] : "");
      options.VolumeSize = ParseVolumeSize(size);
      if (options.VolumeSize < kMinVolumeSize)
        return UsageError("-v needs a volume size of at least 1k, such as 700m or 100k");
    } else if (!strncmp(arg, "-z", 2)) {
      if (arg[2] != 0) {
        commentFile = arg + 2;
      } else if (i + 1 < argc) {
        commentFile = argv[++i];
      } else {
        return UsageError("-z needs a file name");
      }
    } else if (!strcmp(arg, "-p") || !strcmp(arg, "-hp")) {
      if (i + 1 >= argc) return UsageError("-p and -hp need a password (or - to be asked)");
      if (passwordArg) return UsageError("give one of -p and -hp, once");
      encryptHeaders = arg[1] == 'h';
      passwordArg = argv[++i];
    } else {
      std::string text = std::string("unknown option ") + arg + " for zop a";
      return UsageError(text.c_str());
    }
  }
  if (!archive) return UsageError("zop a needs an archive name");
  if (paths.empty()) return UsageError("zop a needs at least one file or folder to add");
  if (options.NewNumbering && options.VolumeSize == 0) return UsageError("-vn goes with -v SIZE");
  std::string firstVolume = FirstVolumeName(archive, options.NewNumbering);
  if (options.VolumeSize != 0) archive = firstVolume.c_str();

  // The password leaves the command line (as far as other processes see it) at once.
  char password[AesPackCipher::kMaxPassword + 1] = {};
  if (passwordArg) {
    bool ok = ObtainPassword(passwordArg, password);
    Wipe(passwordArg, strlen(passwordArg));
    if (!ok) return RC_FATAL;
  }

  if (commentFile) {
    if (!ReadWholeFile(commentFile, options.Comment)) {
      fprintf(stderr, "zop: Cannot open %s\n", commentFile);
      Wipe(password, sizeof password);
      return RC_OPEN;
    }
    options.HasComment = true;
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

  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGHUP, OnSignal);
  int code;
  {
    ConsoleEvents events;
    ArchiveWriter writer(options, &events);
    code = writer.Write(archive, paths);
  }
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  WipeKeyCache();
  ForgetPassword();
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  return code;
}
