// ExtractInFolder: the shared extraction run with the current folder switched around it.
#include "tests/support/extract_in_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

ExtractionEnd ExtractEndInFolder(const std::string& archive, const std::string& dest,
                                 bool testOnly, bool requireEndBlock) {
  // An existing dest folder is fine, so mkdir's result is not checked; if the folder could not be
  // made, the chdir check below reports it.
  mkdir(dest.c_str(), 0755);
  // The caller's folder is saved and restored after the run, so later code keeps its own current
  // folder; a path longer than this buffer makes getcwd fail the test.
  char saved[4096];
  EXPECT_NE(getcwd(saved, sizeof(saved)), nullptr);
  EXPECT_EQ(chdir(dest.c_str()), 0);
  // A relative archive path resolves against dest at this point, because the folder is already
  // switched.
  ExtractionEnd end =
      ExtractArchiveFile(archive.c_str(), nullptr, testOnly, 0, nullptr, requireEndBlock);
  EXPECT_EQ(chdir(saved), 0);
  return end;
}

int ExtractInFolder(const std::string& archive, const std::string& dest, bool testOnly,
                    bool requireEndBlock) {
  return ExtractEndInFolder(archive, dest, testOnly, requireEndBlock).code;
}
