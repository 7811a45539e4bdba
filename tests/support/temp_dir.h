// TempDir: a fresh folder for one test, removed with its contents afterwards.
// Paths use the platform's separator; helpers read and write whole files.
#pragma once
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // path() + separator + relative ("/" in relative is turned into the platform separator).
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool ReadFileBytes(const std::string& path, std::string& bytes);
bool FileExists(const std::string& path);
void RemoveTree(const std::string& path);
