// Copying stored (uncompressed) data from the packed-data stream to its write side.
#pragma once
#include "core/base.h"

class UnpackStream;

// Reads the stream in 65536-byte pieces until it has no packed data left and writes at most
// size bytes of it.
void CopyStored(UnpackStream& stream, int64 size);
