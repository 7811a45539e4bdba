// Fuzz target for the archive reader: locate the archive in the input, read every header
// (and the data of sub-blocks), then the comment.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "archive/byte_array.h"
#include "extract/subblock_data.h"
#include "core/error_state.h"
#include "extract/options.h"
#include "tests/fuzz/fuzz_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = WriteFuzzInput("header_fuzz", data, size);
  if (path == nullptr) return 0;

  InstallFuzzShell();
  ResetErrorState();
  ExtractOptions options;
  // A password up front: encrypted headers are decrypted (and mostly fail their check)
  // instead of asking, which would end the run.
  strcpy(options.Password, "fuzz");
  ArchiveReader reader(options.Password);
  if (!reader.Open(path, nullptr)) return 0;
  if (!reader.LocateArchive(true)) return 0;
  for (int blocks = 0; blocks < 4096 && reader.ReadNextHeader() > 0; blocks++) {
    if (reader.CurrentType == BLOCK_SUB) {
      ByteArray bytes;
      ReadSubBlockData(reader, bytes);
    }
    reader.SkipToNextBlock();
  }
  ByteArray comment;
  LoadComment(reader, comment);
  return 0;
}
