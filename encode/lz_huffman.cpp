#include "encode/lz_huffman.h"
#include <algorithm>
#include <vector>

namespace {
// Plain Huffman lengths; returns the longest length. The leaves in order of (weight, index)
// and the inner nodes in the order they are made (their weights never fall) are two sorted
// queues: each step joins the two lightest fronts, a leaf before an inner node of the same
// weight.
int HuffmanLengths(const std::vector<uint64_t>& weights, const std::vector<size_t>& symbols,
                   uint8_t* lengths) {
  const size_t n = symbols.size();
  std::vector<uint32_t> leaves(n);
  for (size_t i = 0; i < n; i++) leaves[i] = uint32_t(i);
  std::sort(leaves.begin(), leaves.end(), [&](uint32_t a, uint32_t b) {
    return weights[a] != weights[b] ? weights[a] < weights[b] : a < b;
  });
  std::vector<uint64_t> inner(n - 1);     // weights of the inner nodes, in the order made
  std::vector<uint32_t> parent(2 * n - 1);  // leaves 0..n-1, inner node k at n + k
  size_t leaf = 0, first = 0;
  auto take = [&](size_t made) -> uint32_t {
    if (leaf < n && (first == made || weights[leaves[leaf]] <= inner[first])) return leaves[leaf++];
    return uint32_t(n + first++);
  };
  auto weight = [&](uint32_t node) { return node < n ? weights[node] : inner[node - n]; };
  for (size_t k = 0; k + 1 < n; k++) {
    uint32_t a = take(k), b = take(k);
    inner[k] = weight(a) + weight(b);
    parent[a] = parent[b] = uint32_t(n + k);
  }
  // Depths from the root (the last inner node, depth 0) down: a parent is made after its
  // children.
  std::vector<int> depth(2 * n - 1, 0);
  for (size_t k = n - 2; k-- > 0;) depth[n + k] = depth[parent[n + k]] + 1;
  int maxLen = 0;
  for (size_t i = 0; i < n; i++) {
    int len = depth[parent[i]] + 1;
    lengths[symbols[i]] = uint8_t(len);
    maxLen = std::max(maxLen, len);
  }
  return maxLen;
}
}  // namespace

void BuildLimitedLengths(const uint32_t* freqs, size_t count, int maxLength, uint8_t* lengths) {
  std::vector<size_t> used;
  for (size_t i = 0; i < count; i++) {
    lengths[i] = 0;
    if (freqs[i] != 0) used.push_back(i);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  std::vector<uint64_t> weights(used.size());
  for (size_t i = 0; i < used.size(); i++) weights[i] = freqs[used[i]];
  // Flatten the distribution until the longest code fits.
  while (HuffmanLengths(weights, used, lengths) > maxLength) {
    for (auto& x : weights) x = 1 + x / 2;
  }
}

void BuildCanonicalCodes(const uint8_t* lengths, size_t count, uint32_t* codes) {
  uint32_t lengthCount[16] = {};
  for (size_t i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  lengthCount[0] = 0;
  uint32_t next[16];
  uint32_t code = 0;
  for (int k = 1; k < 16; k++) {
    code = (code + lengthCount[k - 1]) << 1;
    next[k] = code;
  }
  for (size_t i = 0; i < count; i++) codes[i] = lengths[i] ? next[lengths[i]]++ : 0;
}
