// The LZ compressor's levels: how each one parses and how hard it looks for matches.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum class LzStrategy {
  Greedy,   // the best match at each position, priced by the previous block's tables
  Lazy,     // the same, but a literal first where a match a few positions on gains more
  Optimal,  // the cheapest path through each block (binary trees, parsed again)
};

struct LzLevel {
  LzStrategy strategy;
  size_t blockTokens;  // symbols in a block at most
  // Hash chains (greedy and lazy): chain entries looked at per position, the length taken
  // at once, and whether every position inside a match taken is entered (else only those
  // of matches up to 16 bytes).
  int chainDepth;
  uint32_t niceLength;
  bool insertInside;
  // Lazy: positions looked ahead before a match shorter than lazyBelow is taken.
  int lazySteps;
  uint32_t lazyBelow;
  // Optimal: tree nodes looked at per position, the length taken at once, and how often a
  // block is parsed again under the tables its last parse gave.
  int treeDepth;
  uint32_t treeNice;
  int reparses;
};

// Levels 1 (fastest) to 5 (best).
constexpr LzLevel kLzLevels[5] = {
    {LzStrategy::Greedy, 65536, 4, 24, false, 0, 0, 0, 0, 0},
    {LzStrategy::Greedy, 65536, 12, 48, true, 0, 0, 0, 0, 0},
    {LzStrategy::Lazy, 32768, 12, 48, true, 1, 16, 0, 0, 0},
    {LzStrategy::Lazy, 32768, 48, 128, true, 1, 48, 0, 0, 0},
    {LzStrategy::Optimal, 8192, 0, 0, false, 0, 0, 48, 64, 1},
};
