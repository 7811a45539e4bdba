// PPM blocks in the Unpacker. Until the PPM decoder exists, a PPM block header fails,
// which ends the decoding of the file.
#include "unpack/unpacker_state.h"

bool Unpacker::State::beginPpmBlock() { return false; }
bool Unpacker::State::decodePpmStep() { return false; }
int32 Unpacker::State::decodePpmByte() { return -1; }
void Unpacker::State::freePpm() {}
