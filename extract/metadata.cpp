// ApplySubBlock and its handlers. Security descriptors and streams exist only on NT-family
// systems; elsewhere (and on the posix backend, whose NtMajorVersion() is 0) they are skipped.
#include "extract/metadata.h"

#include <string.h>

#include "archive/archive_reader.h"
#include "archive/byte_array.h"
#include "core/callbacks.h"
#include "core/error_state.h"
#include "core/messages.h"
#include "core/platform.h"
#include "extract/options.h"
#include "extract/subblock_data.h"
#include "fsys/filesys.h"
#include "fsys/security.h"
#include "fsys/sysfile.h"
#include "fsys/textconv.h"

namespace {
// Whether "SeSecurityPrivilege" is held; asked for on the first descriptor of the process.
bool SecurityPrivilegeHeld() {
  static bool asked = false;
  static bool held = false;
  if (!asked) {
    asked = true;  // a failure is not tried again
    held = EnableSecurityPrivileges();
  }
  return held;
}

void ApplySecurity(ArchiveReader& archive, const char* name, const wchar* wideName) {
  if (NtMajorVersion() == 0) return;
  ByteArray descriptor;
  if (!ReadSubBlockData(archive, descriptor)) return;
  bool withSystemAcl = SecurityPrivilegeHeld();
  // A descriptor whose parts point outside its bytes would make the system read beyond them.
  if (!DescriptorFits(descriptor.Data(), descriptor.Size()) ||
      !SetSecurityByName(name, wideName, descriptor.Data(), withSystemAcl)) {
    ReportError(LoadText(MSG_SECURITY_NOT_SET), name);
    NoteError(RC_WARNING);
  }
}

// The host's path for a stream: a one-character name gets ".\" in front, so that it cannot
// be read as a drive ("a:stream").
void HostPath(const char* name, const wchar* wideName, char* narrow, wchar* wide) {
  if (wideName != nullptr && wideName[0] != 0)
    WCopyN(wide, wideName, kNameSize - 1);
  else
    AnsiToWide(name, wide, kNameSize);
  CopyText(narrow, name, kNameSize);
  if (WLen(wide) == 1) {
    wchar c = wide[0];
    wide[0] = '.', wide[1] = '\\', wide[2] = c, wide[3] = 0;
  }
  if (strlen(narrow) == 1) {
    char c = narrow[0];
    narrow[0] = '.', narrow[1] = '\\', narrow[2] = c, narrow[3] = 0;
  }
}

// The stream name of the current sub-block: UTF-16LE units of its SubData up to a zero unit.
size_t StreamName(const NamedBlockHeader& h, wchar* out, size_t capacity) {
  size_t units = h.SubDataSize / 2, n = 0;
  for (; n < units && n + 1 < capacity; n++) {
    wchar unit = static_cast<wchar>(h.SubData[2 * n] | h.SubData[2 * n + 1] << 8);
    if (unit == 0) break;
    out[n] = unit;
  }
  out[n] = 0;
  return n;
}

// Restores what writing a stream changed on its host: the times, and the read-only bit.
void RestoreHost(const char* name, const wchar* wide, const FoundFile& host, bool readOnly) {
  DiskFile file;
  file.ReportErrors = false;
  if (file.Open(name, wide, true, true)) {
    SysSetFileTimes(file.Handle, &host.CreateSys, &host.AccessSys, &host.WriteSys);
    file.Close();
  }
  if (readOnly) SetAttributesByName(name, wide, host.Attributes);
}

// The paths of one stream and its host.
struct StreamPaths {
  char hostNarrow[kNameSize], streamNarrow[kNameSize], narrowStream[kNameSize];
  wchar hostWide[kNameSize], streamWide[kNameSize], stream[kNameSize];
};

// Returns 0, or the code of a write that failed (reported).
int WriteStream(ArchiveReader& archive, const char* name, const wchar* wideName, StreamPaths& p) {
  HostPath(name, wideName, p.hostNarrow, p.hostWide);
  size_t units = StreamName(archive.SubHead, p.stream, kNameSize);
  size_t hostLength = WLen(p.hostWide);
  if (hostLength + units >= kNameSize) {
    NoteError(RC_CRC);  // the stream's path does not fit
    return 0;
  }
  if (!IsSafeStreamName(p.stream)) {
    ReportError(LoadText(MSG_FILE_HEADER_CORRUPT), name);
    NoteError(RC_CRC);
    return 0;
  }
  WCopy(p.streamWide, p.hostWide);
  WCopy(p.streamWide + hostLength, p.stream);
  if (!WideToAnsi(p.stream, p.narrowStream, kNameSize) ||
      strlen(p.hostNarrow) + strlen(p.narrowStream) >= kNameSize)
    p.narrowStream[0] = 0;  // the wide path is the one that is used
  CopyText(p.streamNarrow, p.hostNarrow, kNameSize);
  size_t hostBytes = strlen(p.streamNarrow);
  CopyText(p.streamNarrow + hostBytes, p.narrowStream, kNameSize - hostBytes);

  FoundFile host;
  bool found = FindOne(p.hostNarrow, p.hostWide, host);
  bool readOnly = found && (host.Attributes & kAttrReadOnly) != 0;
  if (readOnly) SetAttributesByName(p.hostNarrow, p.hostWide, host.Attributes & ~kAttrReadOnly);
  int code = 0;
  {
    DiskFile file;
    if (file.CreateOrReport(p.streamNarrow, p.streamWide) && ReadSubBlockData(archive, file))
      file.Close();
    if (file.Fault == FileFault::Write) code = file.ReportFault();
  }  // a stream whose data failed is deleted with its file object
  if (found) RestoreHost(p.hostNarrow, p.hostWide, host, readOnly);
  return code;
}

int ExtractStream(ArchiveReader& archive, const char* name, const wchar* wideName) {
  if (NtMajorVersion() == 0) return 0;
  StreamPaths* paths = static_cast<StreamPaths*>(MemAlloc(sizeof(StreamPaths)));
  if (paths == nullptr) MemoryError();
  int code = WriteStream(archive, name, wideName, *paths);
  MemFree(paths);
  return code;
}
}  // namespace

bool IsSafeStreamName(const wchar* name) {
  if (name[0] != ':') return false;
  const wchar* p = name + 1;
  size_t length = 0;
  for (; p[length] != 0 && p[length] != ':'; length++) {
    wchar c = p[length];
    if (c < 0x20 || c == '\\' || c == '/') return false;
  }
  if (length == 0) return false;  // "::$DATA" is the host's own data
  const wchar* type = p + length;
  if (*type == 0) return true;
  static const char kData[] = ":$DATA";
  for (size_t i = 0; i < sizeof(kData); i++) {
    wchar c = type[i];
    if (c >= 'a' && c <= 'z') c = static_cast<wchar>(c - 'a' + 'A');
    if (c != static_cast<wchar>(kData[i])) return false;
  }
  return true;
}

int ApplySubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name,
                  const wchar* wideName) {
  const char* type = archive.SubHead.Name;
  if (strcmp(type, "ACL") == 0) {
    if (options.ProcessSecurity) ApplySecurity(archive, name, wideName);
  } else if (strcmp(type, "STM") == 0) {
    return ExtractStream(archive, name, wideName);
  }
  return 0;
}
