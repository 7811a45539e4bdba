// Fuzz target for the whole extraction road in test mode: reader, stream, decryption, LZ
// decoder, volume switch and driver run on the input as an archive; nothing is written.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "extract/run_extraction.h"
#include "tests/fuzz/fuzz_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = WriteFuzzInput("extract_fuzz", data, size);
  if (path == nullptr) return 0;
  InstallFuzzShell();
  // The password is given up front, so encrypted entries and headers are decrypted (and
  // mostly fail their checks) instead of asking, which would end the run.
  ExtractArchiveFile(path, "fuzz", true);
  return 0;
}
