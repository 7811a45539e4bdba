// A file compressed as the continuation of a solid stream must compress about as well as
// on its own: the state left by a small earlier file must not spoil the next file's parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/lz_encoder.h"

namespace {

std::vector<uint8_t> Numbers() {
  std::string text;
  for (int i = 1; i <= 20000; i++) text += std::to_string(i) + "\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(LzSolidSize, SmallFileFirstDoesNotSpoilTheNext) {
  const std::string small = "hello world\n";
  std::vector<uint8_t> numbers = Numbers();
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    std::vector<uint8_t> alone;
    LzEncoder single(level);
    single.EncodeFile(numbers.data(), numbers.size(), false, alone);

    LzEncoder stream(level);
    std::vector<uint8_t> first, second;
    stream.EncodeFile(reinterpret_cast<const uint8_t*>(small.data()), small.size(), false, first);
    stream.EncodeFile(numbers.data(), numbers.size(), true, second);
    EXPECT_LE(second.size(), alone.size() + alone.size() / 10)
        << "solid " << second.size() << " bytes, alone " << alone.size();
  }
}

}  // namespace
