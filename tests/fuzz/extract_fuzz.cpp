// Fuzz target for the whole extraction road in test mode: reader, stream, decryption, LZ
// decoder, volume switch and driver run on the input as an archive; nothing is written.
// One decoder serves every input (its window and model heap are set up once), as in a
// run over many archives.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "extract/run_extraction.h"
#include "tests/fuzz/fuzz_shell.h"
#include "unpack/unpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = WriteFuzzInput("extract_fuzz", data, size);
  if (path == nullptr) return 0;
  InstallFuzzShell();
  static Unpacker* decoder = [] {
    Unpacker* d = new Unpacker(nullptr, nullptr);
    d->setFilterBudget(kFuzzFilterBudget);
    return d;
  }();
  // The password is given up front, so encrypted entries and headers are decrypted (and
  // mostly fail their checks) instead of asking, which would end the run.
  ExtractArchiveFile(path, "fuzz", true, 0, decoder);
  return 0;
}
