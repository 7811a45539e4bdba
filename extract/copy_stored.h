// Copying stored (uncompressed) data from the packed-data stream to its write side.
#pragma once
#include "core/base.h"

class PackedSource;
class UnpackedSink;

// Reads the source in 65536-byte pieces until it has no packed data left and writes at most
// size bytes of it to the sink; stops early when the sink's output failed.
void CopyStored(PackedSource& source, UnpackedSink& sink, int64 size);
