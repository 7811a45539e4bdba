// Output files of the extraction: the replace question, renames, the short-name clash and
// the folders on the way.
#include "core/callbacks.h"
#include "extract/extract_session.h"
#include "fsys/diskfile.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "fsys/textconv.h"

bool ExtractSession::CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name,
                                      uint32 modTime, int64 size, bool& userSkipped,
                                      wchar* wideName) {
  userSkipped = false;
  bool firstPass = true;
  auto wide = [&]() -> const wchar* { return wideName != nullptr && wideName[0] ? wideName : nullptr; };
  while (PathExists(name, wide())) {
    if (firstPass) {
      firstPass = false;
      if (ClearShortNameClash(name, wide())) continue;
    }
    char answerName[kNameSize];
    CopyText(answerName, name, sizeof(answerName));
    char answer = AskReplace(answerName, modTime, static_cast<uint32>(size));
    if (answer == kReplaceYes) break;
    if (answer == kReplaceNo) {
      userSkipped = true;
      return false;
    }
    if (answer == kReplaceRename) {
      if (NameOf(answerName) == answerName) {
        // A bare name replaces only the file-name part.
        char* namePart = NameOf(name);
        size_t room = kNameSize - static_cast<size_t>(namePart - name);
        CopyText(namePart, answerName, room);
      } else {
        CopyText(name, answerName, kNameSize);
      }
      if (wideName != nullptr) wideName[0] = 0;
      continue;
    }
    // "C" or anything else: the run stops (the driver ends it with 255).
    ReplaceCancelled = true;
    userSkipped = true;
    return false;
  }
  if (file != nullptr && file->Create(name, wide())) return true;
  SetAttributesByName(name, wide(), 0);
  MakePath(name, wide(), true);
  if (file != nullptr) return file->Create(name, wide());
  return DeleteByName(name, wide());
}
