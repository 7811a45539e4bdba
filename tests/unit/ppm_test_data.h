// Inputs for the PPM tests: text-like data of any size (words, punctuation and lines from a
// fixed vocabulary, seeded), the project's own sources as real text, and mixed data.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace ppmdata {

// English-like text: sentences of words from a small vocabulary with a skewed choice,
// numbers, punctuation and line breaks. The same for the same seed.
inline std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "of", "and", "a", "to", "in", "is", "file", "archive", "block", "header", "that",
      "for", "it", "with", "as", "was", "on", "data", "by", "model", "context", "symbol",
      "state", "weight", "escape", "order", "memory", "heap", "unit", "decoder", "encoder",
      "window", "match", "length", "distance", "table", "volume", "comment", "installer",
      "program", "folder", "name", "size", "time", "error", "value", "first", "last", "next",
      "every", "which", "when", "where", "there", "their", "would", "could", "should", "about",
      "between", "through", "without", "licence", "extraction", "Setup", "Windows", "Linux"};
  const size_t nWords = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 32);
  bool capital = true;
  while (out.size() < size) {
    // Zipf-like: low indices much more often.
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    size_t w = size_t(double(nWords) * u * u * u);
    std::string word = rng() % 23 == 0 ? std::to_string(rng() % 5000) : kWords[w % nWords];
    if (capital && !word.empty()) word[0] = char(toupper(word[0]));
    capital = false;
    out.insert(out.end(), word.begin(), word.end());
    uint32_t r = rng() % 40;
    if (r == 0) {
      out.push_back('.');
      out.push_back('\n');
      capital = true;
    } else if (r < 3) {
      out.push_back('.');
      out.push_back(' ');
      capital = true;
    } else if (r < 5) {
      out.push_back(',');
      out.push_back(' ');
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// The project's sources (C++ and scripts under the given root's folders), up to `limit`
// bytes, in a fixed order.
inline std::vector<uint8_t> Sources(const std::string& root, size_t limit) {
  std::vector<uint8_t> out;
  for (const char* folder : {"unpack", "pack", "extract", "archive", "core", "fsys", "console"}) {
    std::string dir = root + "/" + folder;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 2 && (n.find(".cpp") != std::string::npos || n.find(".h") != std::string::npos))
        names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      FILE* f = fopen((dir + "/" + n).c_str(), "rb");
      if (!f) continue;
      char buf[65536];
      size_t got;
      while ((got = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + got);
      fclose(f);
      if (out.size() >= limit) {
        out.resize(limit);
        return out;
      }
    }
  }
  return out;
}

// Binary-like data: runs, small integers, repeated records and some noise.
inline std::vector<uint8_t> Binary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0:
        out.insert(out.end(), 1 + rng() % 40, uint8_t(rng()));
        break;
      case 1:
        for (uint32_t i = 0, n = 1 + rng() % 16; i < n; i++) {
          uint32_t v = rng() % 300;
          out.push_back(uint8_t(v));
          out.push_back(uint8_t(v >> 8));
          out.push_back(0);
          out.push_back(0);
        }
        break;
      case 2:
        if (out.size() > 64) {
          size_t from = rng() % (out.size() - 32);
          for (size_t i = 0; i < 32; i++) out.push_back(out[from + i]);
        }
        break;
      default:
        for (uint32_t i = 0, n = 1 + rng() % 8; i < n; i++) out.push_back(uint8_t(rng()));
    }
  }
  out.resize(size);
  return out;
}

}  // namespace ppmdata
