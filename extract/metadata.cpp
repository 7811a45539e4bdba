// ApplySubBlock and its handlers. Security descriptors and streams exist only on NT-family
// systems; elsewhere (and on the posix backend, whose NtMajorVersion() is 0) they are skipped.
#include "extract/metadata.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "archive/byte_array.h"
#include "extract/options.h"
#include "core/platform.h"

namespace {
void ApplySecurity(ArchiveReader& archive, const char* name, const wchar* wideName) {
  if (NtMajorVersion() == 0) return;
  // Restoring descriptors arrives with the metadata work; the sub-block is skipped.
}

void ExtractStream(ArchiveReader& archive, const char* name, const wchar* wideName) {
  if (NtMajorVersion() == 0) return;
  // Restoring alternate streams arrives with the metadata work; the sub-block is skipped.
}
}  // namespace

void ApplySubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                   const wchar* wideName) {
  const char* type = archive.SubHead.Name;
  if (strcmp(type, "ACL") == 0) {
    if (options.ProcessSecurity) ApplySecurity(archive, name, wideName);
  } else if (strcmp(type, "STM") == 0) {
    ExtractStream(archive, name, wideName);
  }
}
