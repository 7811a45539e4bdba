// Operations on files and folders by name: search, folders, attributes, deletion, times.
// Every name comes as a narrow name and an optional wide name (used on NT-family systems
// when not empty). On posix "\" in a name is a folder separator on disk.
#pragma once
#include "core/base.h"
#include "fsys/timerec.h"

constexpr uint32 kInvalidAttributes = 0xFFFFFFFF;
constexpr uint32 kAttrReadOnly = 0x01;
constexpr uint32 kAttrHidden = 0x02;
constexpr uint32 kAttrSystem = 0x04;
constexpr uint32 kAttrVolumeLabel = 0x08;
constexpr uint32 kAttrDirectory = 0x10;
constexpr uint32 kAttrArchive = 0x20;

struct FoundFile {
  char Name[kNameSize];        // the mask's folder part followed by the found name
  wchar WideName[kNameSize];   // empty when the name is plain ASCII (0x20..0x7F)
  uint64 Size;
  uint32 Attributes;
  uint32 DosTime;              // modification time, MS-DOS date and time
  bool IsDirectory;
  TimeRecord ModTime, CreateTime, AccessTime;
  char ShortName[14];          // 8.3 name, empty where the system has none
  SystemTime64 CreateSys, AccessSys, WriteSys;
};

class FileFinder {
 public:
  FileFinder();
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;
  void SetMask(const char* mask);
  bool Next(FoundFile& found);

 private:
  char mask_[kNameSize];
  wchar wideMask_[kNameSize];
  bool firstCall_;
  intptr_t search_;   // platform search handle; -1 when none
};

bool FindOne(const char* name, const wchar* wideName, FoundFile& found);

// MakeDir results.
constexpr int kMakeDirDone = 0;
constexpr int kMakeDirFailed = 1;
constexpr int kMakeDirPathNotFound = 2;
int MakeDir(const char* name, const wchar* wideName, uint32 attributes);
void MakePath(const char* path, const wchar* wideName, bool skipLast);

bool PathExists(const char* name, const wchar* wideName);
uint32 GetAttributes(const char* name, const wchar* wideName);
bool SetAttributesByName(const char* name, const wchar* wideName, uint32 attributes);
inline bool IsDirectoryAttr(uint32 attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}
bool DeleteByName(const char* name, const wchar* wideName);
bool RenameByName(const char* from, const char* to);
bool SetCurrentFolder(const char* name);
bool GetCurrentFolder(char* out, size_t size);

void SetTimesByName(const char* name, const TimeRecord* modified, const TimeRecord* created,
                    const TimeRecord* accessed);
