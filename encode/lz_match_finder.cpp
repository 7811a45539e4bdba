// Hash-chain match finding for the LZ compressor: the tables and the walk along a chain.
#include "encode/lz_match_finder.h"

#include <algorithm>
#include <new>

#include "core/fault_point.h"

void LzMatchFinder::Reset() {
  if (head.empty()) {
    if (FaultHere(FaultKind::Alloc)) throw std::bad_alloc();
    head.resize(size_t(1) << kLzHashBits);
    chain.resize(kWindowSize);
    head3.resize(size_t(1) << kLzHash3Bits);
    head2.resize(65536);
  }
  std::fill(head.begin(), head.end(), 0u);
  std::fill(head3.begin(), head3.end(), 0u);
  std::fill(head2.begin(), head2.end(), 0u);
}
