// A file block whose data is a packed stream given as bytes (hand-made, often damaged): the
// header names the method, version 29, and the size and CRC of the content it stands for.
#pragma once
#include <string>

#include "fsys/crc32.h"
#include "pack/header_builder.h"

inline Bytes CompressedBlock(EntrySpec spec, const Bytes& packed, const std::string& content) {
  CrcBuildTable();
  spec.Method = 0x33;
  spec.UnpackVersion = 29;
  spec.PackedSize = packed.size();
  spec.UnpackedSize = content.size();
  spec.DataCrc = ~CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8*>(content.data()),
                            content.size());
  return StoredBlock(spec, packed, true);
}
