// SHA-1 (FIPS 180-4), with the in-place block transform that older archives' key
// derivation depends on.
#pragma once
#include "core/base.h"

struct Sha1Context {
  uint32 State[5];
  uint64 Count;  // bytes added so far
  uint8 Buffer[64];
};

void Sha1Init(Sha1Context& ctx);
// Standard update: the caller's bytes are never changed.
void Sha1Update(Sha1Context& ctx, const uint8* data, size_t size);
// Update for older archives: whole 64-byte blocks taken straight from data (every block
// after the one that completes the context buffer) are transformed in place, leaving the
// message schedule words W[64..79] in them as little-endian 32-bit values.
void Sha1UpdateInPlace(Sha1Context& ctx, uint8* data, size_t size);
// Writes the digest of everything added so far; ctx itself is left as it was, so hashing
// can go on after an intermediate digest.
void Sha1Final(const Sha1Context& ctx, uint8 digest[20]);

// One-call digest of a buffer.
void Sha1Digest(const uint8* data, size_t size, uint8 digest[20]);

// Whether the CPU's SHA instructions serve the standard update. Tests switch them off to
// cover the portable transform; enabling has no effect when the CPU lacks them.
bool Sha1HardwareAvailable();
void Sha1UseHardware(bool enable);
