// Fuzz target for volume switching with damaged follow-up volumes. At start the target
// writes a fixed, sound three-volume set of its own (LZ, volumes of 1 KiB, old numbering:
// set.zop, set.z00, set.z01) into a private temporary folder: a small file, a 2000-byte
// file of noise split over all three volumes, and a file behind it. Each input then
// replaces the follow-up volumes:
//   bytes 0-1   the length of the second volume (little-endian; cut to what follows),
//   the rest    the third volume (when empty, the third volume is missing).
// The set is tested from its first volume as zop t does (password given up front, the
// next-volume question answered "no"). A follow-up volume in which no archive can be found
// ends the run as a fatal error (exit code 2), which is how it should end but would end the
// fuzzer too: such inputs are checked first and skipped.
// With VOLUME_FUZZ_SEEDS=DIR in the environment, the target writes the sound follow-ups in
// this layout into DIR (as "sound" and, without the third, "no_third") and ends.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/run_extraction.h"
#include "pack/archive_writer.h"
#include "tests/fuzz/fuzz_shell.h"
#include "unpack/unpacker.h"

namespace {

std::string gFolder;

bool WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = fopen(name.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}
bool WriteFile(const std::string& name, const std::string& data) {
  return WriteFile(name, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
std::string ReadFile(const std::string& name) {
  std::string data;
  FILE* f = fopen(name.c_str(), "rb");
  if (f == nullptr) return data;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) data.append(buffer, n);
  fclose(f);
  return data;
}

void RemoveFolder() {
  for (const char* name : {"set.zop", "set.z00", "set.z01", "set.z02", "src/a.txt",
                           "src/big.bin", "src/z.txt"})
    unlink((gFolder + "/" + name).c_str());
  rmdir((gFolder + "/src").c_str());
  rmdir(gFolder.c_str());
}

// Writes the sound set; gives its follow-up volumes in the input layout.
std::string MakeSet() {
  char folder[] = "/tmp/volume_fuzz_XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  gFolder = folder;
  atexit(RemoveFolder);
  mkdir((gFolder + "/src").c_str(), 0755);
  std::string noise(2000, 0);
  uint32_t x = 12345;
  for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  WriteFile(gFolder + "/src/a.txt", std::string("the first file of the set\n"));
  WriteFile(gFolder + "/src/big.bin", noise);
  WriteFile(gFolder + "/src/z.txt", std::string("the file after the split one\n"));
  WriterOptions options;
  options.Level = 3;
  options.VolumeSize = 1024;
  options.ClampTime = 0;
  WriterEvents events;
  ArchiveWriter writer(options, &events);
  if (writer.Write(gFolder + "/set.zop", {gFolder + "/src"}) != 0) abort();
  const std::vector<std::string>& files = writer.WrittenFiles();
  if (files.size() != 3) {
    fprintf(stderr, "volume_fuzz: the set has %zu volumes, not 3\n", files.size());
    abort();
  }
  std::string second = ReadFile(files[1]), third = ReadFile(files[2]);
  std::string input;
  input += char(second.size() & 0xFF);
  input += char(second.size() >> 8);
  return input + second + third;
}

// The sound follow-ups must test as sound, and without the third volume must not.
int TestSet(const uint8_t* data, size_t size);
void WriteSeeds(const char* dir, const std::string& sound) {
  size_t second = uint8_t(sound[0]) | size_t(uint8_t(sound[1])) << 8;
  const std::string noThird = sound.substr(0, 2 + second);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sound.data());
  if (TestSet(bytes, sound.size()) != 0 || TestSet(bytes, noThird.size()) == 0) {
    fprintf(stderr, "volume_fuzz: the sound set does not test as expected\n");
    abort();
  }
  if (!WriteFile(std::string(dir) + "/sound", sound) ||
      !WriteFile(std::string(dir) + "/no_third", noThird))
    abort();
  RemoveFolder();
  _exit(0);  // not exit(): the fuzzer takes that for a finding
}

// The reader finds an archive in the file (as the volume switch looks for one).
bool HoldsArchive(const std::string& name) {
  char password[128] = "fuzz";
  ArchiveReader reader(password);
  return reader.Open(name.c_str(), nullptr) && reader.LocateArchive(true);
}

// Writes the follow-ups of an input and tests the set; the run's exit code, or -1 when the
// input was skipped.
int TestSet(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  size_t second = data[0] | size_t(data[1]) << 8;
  if (second > size - 2) second = size - 2;
  const uint8_t* third = data + 2 + second;
  size_t thirdSize = size - 2 - second;
  if (!WriteFile(gFolder + "/set.z00", data + 2, second)) return -1;
  if (thirdSize > 0) {
    if (!WriteFile(gFolder + "/set.z01", third, thirdSize)) return -1;
  } else {
    unlink((gFolder + "/set.z01").c_str());
  }
  InstallFuzzShell();
  if (!HoldsArchive(gFolder + "/set.z00") || (thirdSize > 0 && !HoldsArchive(gFolder + "/set.z01")))
    return -1;
  static Unpacker* decoder = [] {
    Unpacker* d = new Unpacker(nullptr, nullptr);
    d->setFilterBudget(kFuzzFilterBudget);
    return d;
  }();
  return ExtractArchiveFile((gFolder + "/set.zop").c_str(), "fuzz", true, 0, decoder).code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string sound = MakeSet();
  if (const char* seeds = getenv("VOLUME_FUZZ_SEEDS")) WriteSeeds(seeds, sound);
  TestSet(data, size);
  return 0;
}
