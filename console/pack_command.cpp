// The packing options and the guarded writer run shared by zop a and zop sfx.
#include "console/pack_command.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "console/commands.h"
#include "console/term_shell.h"
#include "crypto/block_decryptor.h"
#include "core/error_state.h"
#include "pack/pack_cipher_aes.h"
#include "pack/unicode_name.h"
#include "core/callbacks.h"

namespace {

// Below this, headers alone would fill the volumes.
constexpr uint64_t kMinVolumeSize = 1024;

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
  typed[0] = 0;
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

// A break leaves no half archive behind.
void OnSignal(int) {
  ArchiveWriter::RemovePartialArchive();
  _exit(RC_USER_BREAK);
}

void SetBreakHandlers(void (*handler)(int)) {
  signal(SIGINT, handler);
  signal(SIGTERM, handler);
  signal(SIGHUP, handler);
}

// SOURCE_DATE_EPOCH, the reproducible-build convention: when set, stored times are clamped
// to it. False (with a message) when it is set but not a number of seconds.
bool ReadSourceDateEpoch(int64_t& clamp) {
  const char* text = getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == 0) return true;
  int64_t value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) {
      fprintf(stderr, "zop: SOURCE_DATE_EPOCH is not a number of seconds: %s\n", text);
      return false;
    }
    value = value * 10 + (*p - '0');
  }
  clamp = value;
  return true;
}

}  // namespace

// --acl ENTRY FILE and --stream ENTRY NAME FILE: a sub-block with FILE's bytes after ENTRY.
int ParseSubBlockOption(int argc, char** argv, int& i, WriterOptions& options) {
  bool stream = !strcmp(argv[i], "--stream");
  int values = stream ? 3 : 2;
  if (i + values >= argc) return UsageError("--acl needs ENTRY FILE, --stream ENTRY NAME FILE");
  WriterOptions::SubBlockSource sub;
  sub.Type = stream ? "STM" : "ACL";
  sub.Entry = argv[i + 1];
  for (char& c : sub.Entry)
    if (c == '/') c = '\\';
  if (stream && !Utf8ToUtf16Strict(argv[i + 2], sub.StreamName))
    return UsageError("the stream name is not UTF-8 text");
  const char* file = argv[i + values];
  std::string bytes;
  if (!ReadWholeFile(file, bytes)) {
    fprintf(stderr, "zop: Cannot open %s\n", file);
    return RC_OPEN;
  }
  sub.Data.assign(bytes.begin(), bytes.end());
  options.SubBlocks.push_back(sub);
  i += values;
  return kPackOptionTaken;
}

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

int ParsePackOption(int argc, char** argv, int& i, PackCommand& command) {
  const char* arg = argv[i];
  WriterOptions& options = command.options;
  if (arg[1] == 'm' && arg[2] >= '0' && arg[2] <= '5' && arg[3] == 0) {
    options.Level = arg[2] - '0';
  } else if (!strcmp(arg, "-mf") || !strcmp(arg, "-mf-")) {
    options.Filters = arg[3] != '-';
  } else if (!strcmp(arg, "-s") || !strcmp(arg, "-s-")) {
    options.Solid = arg[2] != '-';
  } else if (!strcmp(arg, "-c")) {
    const char* coding = i + 1 < argc ? argv[++i] : "";
    if (!strcmp(coding, "lz")) options.Coding = 0;
    else if (!strcmp(coding, "ppm")) options.Coding = 1;
    else if (!strcmp(coding, "auto")) options.Coding = 2;
    else return UsageError("-c takes lz, ppm or auto");
  } else if (!strcmp(arg, "-mo") || !strcmp(arg, "-mm")) {
    const char* text = i + 1 < argc ? argv[++i] : "";
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    bool order = arg[2] == 'o';
    if (*text < '0' || *text > '9' || *end != 0 || value < (order ? 2ul : 1ul) ||
        value > (order ? 64ul : 256ul))
      return UsageError(order ? "-mo takes a model order from 2 to 64"
                              : "-mm takes a model memory from 1 to 256 (MB)");
    if (order) options.PpmOrder = uint32_t(value);
    else options.PpmMegabytes = uint32_t(value);
  } else if (!strcmp(arg, "-vn")) {
    options.NewNumbering = true;
  } else if (!strncmp(arg, "-v", 2)) {
    const char* size = arg[2] != 0 ? arg + 2 : (i + 1 < argc ? argv[++i] : "");
    options.VolumeSize = ParseVolumeSize(size);
    if (options.VolumeSize < kMinVolumeSize)
      return UsageError("-v needs a volume size of at least 1k, such as 700m or 100k");
  } else if (!strncmp(arg, "-z", 2)) {
    if (arg[2] != 0)
      command.commentFile = arg + 2;
    else if (i + 1 < argc)
      command.commentFile = argv[++i];
    else
      return UsageError("-z needs a file name");
  } else if (!strcmp(arg, "--acl") || !strcmp(arg, "--stream")) {
    return ParseSubBlockOption(argc, argv, i, options);
  } else if (!strcmp(arg, "-p") || !strcmp(arg, "-hp")) {
    if (i + 1 >= argc) return UsageError("-p and -hp need a password (or - to be asked)");
    if (command.passwordArg) return UsageError("give one of -p and -hp, once");
    command.encryptHeaders = arg[1] == 'h';
    command.passwordArg = argv[++i];
  } else {
    return kNotPackOption;
  }
  return kPackOptionTaken;
}

int RunPackCommand(PackCommand& command, const char* archive, const std::vector<std::string>& paths,
                   WriterEvents& events, std::string* writtenName) {
  WriterOptions& options = command.options;
  if (options.NewNumbering && options.VolumeSize == 0) return UsageError("-vn goes with -v SIZE");
  if (!ReadSourceDateEpoch(options.ClampTime)) return RC_FATAL;
  std::string firstVolume = FirstVolumeName(archive, options.NewNumbering);
  if (options.VolumeSize != 0) archive = firstVolume.c_str();
  if (writtenName != nullptr) *writtenName = archive;

  // The password leaves the command line (as far as other processes see it) at once.
  char password[AesPackCipher::kMaxPassword + 1] = {};
  if (command.passwordArg) {
    bool ok = ObtainPassword(command.passwordArg, password);
    Wipe(command.passwordArg, strlen(command.passwordArg));
    if (!ok) return RC_FATAL;
  }
  if (command.commentFile) {
    if (!ReadWholeFile(command.commentFile, options.Comment)) {
      fprintf(stderr, "zop: Cannot open %s\n", command.commentFile);
      Wipe(password, sizeof password);
      return RC_OPEN;
    }
    options.HasComment = true;
  }

  AesPackCipher cipher(password, command.encryptHeaders);
  Wipe(password, sizeof password);
  if (command.passwordArg) {
    if (!cipher.Ready()) {
      fprintf(stderr, "zop: no random numbers for the salts; nothing written\n");
      return RC_FATAL;
    }
    options.Cipher = &cipher;
  }

  SetBreakHandlers(OnSignal);
  int code;
  {
    ArchiveWriter writer(options, &events);
    code = writer.Write(archive, paths);
  }
  SetBreakHandlers(SIG_DFL);
  WipeKeyCache();
  ForgetPassword();
  return code;
}
