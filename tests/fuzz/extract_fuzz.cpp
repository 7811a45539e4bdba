// Fuzz target for the whole extraction road in test mode: reader, stream, decryption, LZ
// decoder, volume switch and driver run on the input as an archive; nothing is written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "extract/run_extraction.h"
#include "tests/fuzz/fuzz_shell.h"

namespace {

const char* InputPath() {
  static char path[64] = "";
  if (path[0] == 0) {
    snprintf(path, sizeof path, "/tmp/extract_fuzz_%d.zop", int(getpid()));
    atexit([] { unlink(InputPath()); });
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(InputPath(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  InstallFuzzShell();
  // The password is given up front, so encrypted entries and headers are decrypted (and
  // mostly fail their checks) instead of asking, which would end the run.
  ExtractArchiveFile(InputPath(), "fuzz", true);
  return 0;
}
