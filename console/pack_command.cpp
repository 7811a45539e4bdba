// The guarded writer run shared by zop a and zop sfx: password, comment, break handling.
#include "console/pack_command.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "console/commands.h"
#include "console/term_shell.h"
#include "crypto/block_decryptor.h"
#include "core/error_state.h"
#include "pack/pack_cipher_aes.h"
#include "core/callbacks.h"
#include "core/bytes.h"

namespace {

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
      WipeSecret(again, sizeof again);
      if (!same) {
        WipeSecret(typed, sizeof typed);
        fprintf(stderr, "zop: the passwords differ\n");
        return false;
      }
      text = typed;
    }
  }
  size_t length = strlen(text);
  bool ok = length > 0 && length < room;
  if (ok) memcpy(out, text, length + 1);
  WipeSecret(typed, sizeof typed);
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

int RunPackCommand(PackCommand& command, const char* archive, const std::vector<std::string>& paths,
                   WriterEvents& events, std::string* writtenName) {
  WriterOptions& options = command.options;
  if (options.NewNumbering && options.VolumeSize == 0) return UsageError("-vn goes with -v SIZE");
  options.Threads = command.threads > 0 ? command.threads
                                        : int(std::max(1u, std::thread::hardware_concurrency()));
  if (!ReadSourceDateEpoch(options.ClampTime)) return RC_FATAL;
  std::string firstVolume = FirstVolumeName(archive, options.NewNumbering);
  if (options.VolumeSize != 0) archive = firstVolume.c_str();
  if (writtenName != nullptr) *writtenName = archive;

  // The password leaves the command line (as far as other processes see it) at once.
  char password[AesPackCipher::kMaxPassword + 1] = {};
  if (command.passwordArg) {
    bool ok = ObtainPassword(command.passwordArg, password);
    WipeSecret(command.passwordArg, strlen(command.passwordArg));
    if (!ok) return RC_FATAL;
  }
  if (command.commentFile) {
    if (!ReadWholeFile(command.commentFile, options.Comment)) {
      fprintf(stderr, "zop: Cannot open %s\n", command.commentFile);
      WipeSecret(password, sizeof password);
      return RC_OPEN;
    }
    options.HasComment = true;
  }

  AesPackCipher cipher(password, command.encryptHeaders);
  WipeSecret(password, sizeof password);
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
