// Packs files with the LZ encoder as one stream (solid after the first when solid is set)
// and decodes them with one Unpacker, checking each file's bytes; returns the packed sizes.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/bytes.h"
#include "encode/lz_encoder.h"
#include "tests/unit/lz_memory_stream.h"
#include "unpack/unpacker.h"

inline std::vector<size_t> LzRoundTripFiles(const std::vector<Bytes>& files, int level,
                                            bool solid) {
  LzEncoder encoder(level);
  LzMemoryStream stream;
  Unpacker unpacker(&stream, &stream);
  unpacker.init();
  std::vector<size_t> sizes;
  for (size_t i = 0; i < files.size(); i++) {
    Bytes packed;
    bool s = solid && i > 0;
    encoder.EncodeFile(files[i].data(), files[i].size(), s, packed);
    sizes.push_back(packed.size());
    stream.SetInput(packed);
    stream.out.clear();
    unpacker.setTargetSize(int64(files[i].size()));
    unpacker.unpack(29, s);
    EXPECT_EQ(stream.out.size(), files[i].size()) << "file " << i << " level " << level;
    EXPECT_EQ(stream.out, files[i]) << "file " << i << " level " << level;
  }
  return sizes;
}
