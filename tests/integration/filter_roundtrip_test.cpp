// zop a with filters on real executables of this machine (the mingw-built modules and
// DLLs, ELF programs) and on 16-bit stereo audio: zop t passes, zop x gives the files back
// bit-exact, and the archive is smaller than the same one made with -mf-.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Dir(const std::string& path) { return path.substr(0, path.rfind('/')); }

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Executables found on this machine: the modules next to zop when built, mingw runtime
// DLLs and a few ELF programs (of modest size, to keep the test quick).
std::vector<std::string> Executables() {
  std::string bin = Dir(ZOP_BIN);
  const std::vector<std::string> candidates = {
      bin + "/zopsfx32.exe",
      bin + "/zopsfx64.exe",
      "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libgcc_s_seh-1.dll",
      "/usr/lib/gcc/i686-w64-mingw32/12-win32/libgcc_s_dw2-1.dll",
      "/bin/bash",
      "/bin/ls",
  };
  std::vector<std::string> found;
  for (const std::string& c : candidates)
    if (SizeOf(c) > 0) found.push_back(c);
  return found;
}

std::string StereoAudio(size_t frames) {
  std::mt19937 rng(7);
  std::string out;
  for (size_t i = 0; i < frames; i++)
    for (int ch = 0; ch < 2; ch++) {
      double v = 8000 * sin(double(i) * (ch ? 0.021 : 0.013)) + 2500 * sin(double(i) * 0.0017);
      int16_t s = int16_t(v + double(int(rng() % 48) - 24));
      out.push_back(char(uint8_t(s)));
      out.push_back(char(uint8_t(uint16_t(s) >> 8)));
    }
  return out;
}

class FilterRoundTripTest : public ::testing::Test {
 protected:
  TempDir tmp_;

  // Packs folder "in" with and without filters, checks both, extracts the filtered one and
  // compares every file; gives the two archive sizes.
  void RoundTrip(const std::vector<std::string>& names, const std::vector<std::string>& extra,
                 off_t* filtered, off_t* plain) {
    std::vector<std::string> a = {"a", "-m3"};
    a.insert(a.end(), extra.begin(), extra.end());
    std::vector<std::string> withF = a, withoutF = a;
    withF.insert(withF.end(), {tmp_ / "f.zop", tmp_ / "in"});
    withoutF.push_back("-mf-");
    withoutF.insert(withoutF.end(), {tmp_ / "p.zop", tmp_ / "in"});
    ASSERT_EQ(RunZop(withF).exitCode, 0);
    ASSERT_EQ(RunZop(withoutF).exitCode, 0);
    ZopRun t = RunZop({"t", tmp_ / "f.zop"});
    ASSERT_EQ(t.exitCode, 0) << t.out << t.err;
    ASSERT_EQ(RunZop({"x", "-y", "-o", tmp_ / "out", tmp_ / "f.zop"}).exitCode, 0);
    for (const std::string& n : names) {
      std::string want, got;
      ASSERT_TRUE(ReadFileBytes(tmp_ / ("in/" + n), want));
      ASSERT_TRUE(ReadFileBytes(tmp_ / ("out/in/" + n), got)) << n;
      EXPECT_TRUE(got == want) << n;
    }
    *filtered = SizeOf(tmp_ / "f.zop");
    *plain = SizeOf(tmp_ / "p.zop");
  }
};

TEST_F(FilterRoundTripTest, ExecutablesOfThisMachine) {
  std::vector<std::string> exes = Executables();
  ASSERT_GE(exes.size(), 2u);
  mkdir((tmp_ / "in").c_str(), 0755);
  std::vector<std::string> names;
  for (size_t i = 0; i < exes.size(); i++) {
    std::string data;
    ASSERT_TRUE(ReadFileBytes(exes[i], data));
    std::string name = std::to_string(i) + "_" + exes[i].substr(exes[i].rfind('/') + 1);
    ASSERT_TRUE(WriteFileBytes(tmp_ / ("in/" + name), data));
    names.push_back(name);
  }
  for (bool solid : {false, true}) {
    off_t filtered = 0, plain = 0;
    RoundTrip(names, solid ? std::vector<std::string>{"-s"} : std::vector<std::string>{},
              &filtered, &plain);
    EXPECT_LT(filtered, plain);
    printf("%zu executables%s: %lld bytes with filters, %lld without (%.1f%% smaller)\n",
           names.size(), solid ? ", solid" : "", (long long)filtered, (long long)plain,
           100.0 * double(plain - filtered) / double(plain));
  }
}

TEST_F(FilterRoundTripTest, StereoAudio) {
  mkdir((tmp_ / "in").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(tmp_ / "in/tone.raw", StereoAudio(400000)));
  off_t filtered = 0, plain = 0;
  RoundTrip({"tone.raw"}, {}, &filtered, &plain);
  EXPECT_LT(filtered, plain);
  printf("16-bit stereo audio, 1.6 MB: %lld bytes with filters, %lld without (%.1f%% smaller)\n",
         (long long)filtered, (long long)plain, 100.0 * double(plain - filtered) / double(plain));
}

}  // namespace
