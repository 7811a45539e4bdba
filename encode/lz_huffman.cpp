#include "encode/lz_huffman.h"
#include <algorithm>
#include <vector>

namespace {
// Plain Huffman lengths from a min-heap over (weight, node); returns the longest length.
int HuffmanLengths(const std::vector<uint64_t>& weights, const std::vector<size_t>& symbols,
                   uint8_t* lengths) {
  size_t n = symbols.size();
  std::vector<uint64_t> w(2 * n);
  std::vector<int32_t> parent(2 * n, -1);
  typedef std::pair<uint64_t, size_t> Item;
  std::vector<Item> heap;
  for (size_t i = 0; i < n; i++) {
    w[i] = weights[i];
    heap.push_back(Item(w[i], i));
  }
  auto cmp = [](const Item& a, const Item& b) { return a > b; };
  std::make_heap(heap.begin(), heap.end(), cmp);
  size_t next = n;
  while (heap.size() > 1) {
    std::pop_heap(heap.begin(), heap.end(), cmp);
    Item a = heap.back();
    heap.pop_back();
    std::pop_heap(heap.begin(), heap.end(), cmp);
    Item b = heap.back();
    heap.pop_back();
    w[next] = a.first + b.first;
    parent[a.second] = int32_t(next);
    parent[b.second] = int32_t(next);
    heap.push_back(Item(w[next], next));
    std::push_heap(heap.begin(), heap.end(), cmp);
    next++;
  }
  int maxLen = 0;
  for (size_t i = 0; i < n; i++) {
    int len = 0;
    for (int32_t p = parent[i]; p >= 0; p = parent[size_t(p)]) len++;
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
