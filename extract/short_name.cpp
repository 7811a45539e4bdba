// ClearShortNameClash: frees a name that exists only as another file's 8.3 short name.
#include <stdio.h>
#include <string.h>

#include "extract/extract_session.h"
#include "fsys/diskfile.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"

bool ClearShortNameClash(const char* name, const wchar* wideName) {
  FoundFile found;
  if (!FindOne(name, wideName, found)) return false;
  const char* longName = NameOf(found.Name);
  if (*longName == 0 || found.ShortName[0] == 0) return false;
  if (CompareNoCase(longName, found.ShortName) == 0) return false;
  if (CompareNoCase(NameOf(name), found.ShortName) != 0) return false;

  // A free temporary name in the same folder: rtmp0, rtmp123, rtmp246, ...
  char folder[kNameSize];
  FolderPartOf(name, folder);
  char tempName[kNameSize + 16];
  bool free = false;
  for (int number = 0; number < 10000; number += 123) {
    snprintf(tempName, sizeof(tempName), "%srtmp%d", folder, number);
    if (strlen(tempName) >= kNameSize) return false;
    if (!PathExists(tempName, nullptr)) {
      free = true;
      break;
    }
  }
  if (!free) return false;

  char longPath[2 * kNameSize];
  snprintf(longPath, sizeof(longPath), "%s%s", folder, longName);
  if (strlen(longPath) >= kNameSize) return false;
  if (!RenameByName(longPath, tempName)) return false;

  // Hold the short name with a placeholder while the file comes back under its long name,
  // so that the file system gives it a different short name.
  DiskFile placeholder;
  bool placed = false;
  if (!PathExists(name, wideName)) placed = placeholder.Create(name, wideName);
  RenameByName(tempName, longPath);
  if (placed) placeholder.CloseAndDelete();
  return true;
}
