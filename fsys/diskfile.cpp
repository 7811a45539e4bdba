// DiskFile: the file object, the faults it records and the process-wide table of open files.
// The system calls themselves live behind fsys/sysfile.h.
#include "fsys/diskfile.h"

#include <string.h>

#include "core/error_state.h"
#include "core/platform.h"
#include "core/run_end.h"
#include "fsys/filesys.h"
#include "fsys/filetime.h"
#include "fsys/sysfile.h"
#include "fsys/textconv.h"

namespace {

constexpr int kOpenFileSlots = 256;
// A failed read of a device or pipe is tried once more with this many bytes: some
// consoles and pipes refuse larger requests.
constexpr int32 kDeviceReadRetrySize = 20000;

DiskFile* gOpenFiles[kOpenFileSlots];
// Non-zero while CloseAllOpenFiles runs; a file whose close fails then keeps its slot.
int gClosingAll = 0;

// Test hook state: >= 0 arms a failing write that stores that many bytes first.
bool gFailNextWrite = false;
size_t gFailNextWriteBytes = 0;
bool gFailNextRead = false;

bool WriteOnce(FileHandle handle, const void* data, size_t count, size_t* written) {
  if (gFailNextWrite) {
    gFailNextWrite = false;
    size_t part = gFailNextWriteBytes < count ? gFailNextWriteBytes : count;
    *written = 0;
    if (part > 0) SysWrite(handle, data, part, written);
    return false;
  }
  return SysWrite(handle, data, count, written);
}

}  // namespace

void SysFailNextWrite(size_t partialBytes) {
  gFailNextWrite = true;
  gFailNextWriteBytes = partialBytes;
}

void SysFailNextRead() { gFailNextRead = true; }

DiskFile::DiskFile()
    : Handle(kInvalidHandle), Created(false), ReportErrors(true), Fault(FileFault::None),
      CloseCount(0) {
  FileName[0] = 0;
  WideFileName[0] = 0;
}

DiskFile::~DiskFile() {
  if (IsOpen()) {
    if (Created)
      CloseAndDelete();
    else
      Close();
  }
  // A close that failed while CloseAllOpenFiles ran leaves the slot taken; never leave a
  // pointer to a destroyed object in the table.
  Unregister();
}

void DiskFile::StoreNames(const char* name, const wchar* wideName) {
  if (wideName != nullptr)
    WCopyN(WideFileName, wideName, kNameSize - 1);
  else
    WideFileName[0] = 0;
  if (name != nullptr)
    CopyText(FileName, name, kNameSize);
  else if (!WideToAnsi(WideFileName, FileName, kNameSize))
    FileName[0] = 0;
}

void DiskFile::Register() {
  // The first open file makes the run's end close (or delete) every file still open.
  AtRunEnd([] { CloseAllOpenFiles(); });
  for (int i = 0; i < kOpenFileSlots; i++) {
    if (gOpenFiles[i] == this) return;
  }
  for (int i = 0; i < kOpenFileSlots; i++) {
    if (gOpenFiles[i] == nullptr) {
      gOpenFiles[i] = this;
      return;
    }
  }
  // All slots taken: the file stays unregistered and CloseAllOpenFiles leaves it alone.
}

void DiskFile::Unregister() {
  for (int i = 0; i < kOpenFileSlots; i++) {
    if (gOpenFiles[i] == this) gOpenFiles[i] = nullptr;
  }
}

// The narrow name for the system call: the given one, or the wide one in the ANSI code page.
static const char* NarrowNameFor(const char* name, const wchar* wideName, char* buffer) {
  if (name != nullptr) return name;
  buffer[0] = 0;
  if (wideName != nullptr && !WideToAnsi(wideName, buffer, kNameSize)) buffer[0] = 0;
  return buffer;
}

bool DiskFile::Open(const char* name, const wchar* wideName, bool forWriting, bool shared) {
  if (IsOpen()) Close();  // reusing the object: never leak the previous handle
  char narrow[kNameSize];
  FileHandle handle = SysOpen(NarrowNameFor(name, wideName, narrow), wideName, forWriting, shared);
  Created = false;
  if (handle == kInvalidHandle) return false;
  Handle = handle;
  StoreNames(name, wideName);
  Register();
  return true;
}

bool DiskFile::OpenOrReport(const char* name, const wchar* wideName) {
  if (Open(name, wideName, false, false)) return true;
  char narrow[kNameSize];
  OpenErrorMessage(NarrowNameFor(name, wideName, narrow));
  return false;
}

bool DiskFile::Create(const char* name, const wchar* wideName) {
  if (IsOpen()) Close();
  char narrow[kNameSize];
  FileHandle handle = SysCreate(NarrowNameFor(name, wideName, narrow), wideName);
  Created = true;
  StoreNames(name, wideName);
  if (handle == kInvalidHandle) return false;
  Handle = handle;
  Register();
  return true;
}

bool DiskFile::CreateOrReport(const char* name, const wchar* wideName) {
  if (Create(name, wideName)) return true;
  NoteError(RC_CREATE);
  char narrow[kNameSize];
  CreateErrorMessage(NarrowNameFor(name, wideName, narrow));
  return false;
}

bool DiskFile::Close() {
  CloseCount++;
  if (!IsOpen()) return true;
  bool ok = SysClose(Handle);
  if (ok || gClosingAll == 0) Unregister();
  Handle = kInvalidHandle;
  if (!ok) NoteFault(FileFault::Close);
  return ok;
}

bool DiskFile::CloseAndDelete() {
  if (IsOpen()) Close();
  return DeleteByName(FileName, WideFileName);
}

bool DiskFile::CloseAllOpenFiles() {
  gClosingAll++;
  bool result = true;
  for (int i = 0; i < kOpenFileSlots; i++) {
    DiskFile* file = gOpenFiles[i];
    if (file == nullptr) continue;
    file->ReportErrors = false;
    bool ok = file->Created ? file->CloseAndDelete() : file->Close();
    file->ReportErrors = true;
    if (ok)
      gOpenFiles[i] = nullptr;
    else
      result = false;
  }
  gClosingAll--;
  return result;
}

int32 DiskFile::ReadOnce(void* buffer, int32 count) {
  if (!IsOpen()) return -1;
  if (gFailNextRead) {
    gFailNextRead = false;
    return -1;
  }
  int32 done = SysRead(Handle, buffer, count);
  if (done < 0 && count > kDeviceReadRetrySize && IsDeviceOrPipe())
    done = SysRead(Handle, buffer, kDeviceReadRetrySize);
  return done;
}

int32 DiskFile::Read(void* buffer, int32 count) {
  int32 done = ReadOnce(buffer, count);
  if (done < 0) NoteFault(FileFault::Read);
  return done;
}

uint8 DiskFile::ReadByte() {
  uint8 byte = 0;
  return Read(&byte, 1) == 1 ? byte : 0;
}

bool DiskFile::Write(const void* data, size_t count) {
  if (count == 0 || !IsOpen()) return true;
  const uint8* bytes = static_cast<const uint8*>(data);
  for (;;) {
    size_t written = 0;
    if (WriteOnce(Handle, bytes, count, &written)) return true;
    if (!ReportErrors || !WriteRetryPrompt(FileName)) {
      NoteFault(FileFault::Write);
      return false;
    }
    if (written > 0 && written < count) {
      if (IsDeviceOrPipe()) {
        // What reached a device or pipe cannot be taken back: go on with the rest.
        bytes += written;
        count -= written;
      } else {
        // Back to where the failed attempt started, so the file holds every byte once.
        Seek(-static_cast<int64>(written), SeekFrom::Current);
      }
    }
  }
}

bool DiskFile::Seek(int64 offset, SeekFrom origin) {
  if (!IsOpen()) return true;
  if (offset < 0 && origin == SeekFrom::Current) {
    offset += Tell();
    origin = SeekFrom::Start;
  } else if (offset < 0 && origin == SeekFrom::End) {
    offset += Length();
    origin = SeekFrom::Start;
  }
  if (SysSeek(Handle, offset, origin, nullptr) || LastSystemError() == 0) return true;
  NoteFault(FileFault::Seek);
  return false;
}

int64 DiskFile::Tell() {
  if (!IsOpen()) return -1;
  int64 position = 0;
  if (SysSeek(Handle, 0, SeekFrom::Current, &position)) return position;
  if (LastSystemError() != 0) NoteFault(FileFault::Seek);
  return -1;
}

int64 DiskFile::Length() {
  PositionGuard guard(*this);
  Seek(0, SeekFrom::End);
  return Tell();
}

bool DiskFile::TruncateHere() {
  return IsOpen() && SysTruncate(Handle);
}

void DiskFile::Preallocate(int64 size) {
  if (!IsOpen()) return;
  if (SysSeek(Handle, size, SeekFrom::Start, nullptr)) {
    SysTruncate(Handle);
    Seek(0, SeekFrom::Start);
  }
}

void DiskFile::SetTimes(const TimeRecord* modified, const TimeRecord* created,
                        const TimeRecord* accessed) {
  if (!IsOpen()) return;
  SystemTime64 modTime = 0, createTime = 0, accessTime = 0;
  bool haveMod = modified != nullptr && modified->IsSet();
  bool haveCreate = created != nullptr && created->IsSet();
  bool haveAccess = accessed != nullptr && accessed->IsSet();
  if (!haveMod && !haveCreate && !haveAccess) return;
  if (haveMod) modTime = ToSystemTime(*modified);
  if (haveCreate) createTime = ToSystemTime(*created);
  if (haveAccess) accessTime = ToSystemTime(*accessed);
  SysSetFileTimes(Handle, haveCreate ? &createTime : nullptr, haveAccess ? &accessTime : nullptr,
                  haveMod ? &modTime : nullptr);
}

void DiskFile::SetAttributes(uint32 attributes) {
  SetAttributesByName(FileName, WideFileName, attributes);
}

void DiskFile::NoteFault(FileFault fault) {
  if (Fault == FileFault::None) Fault = fault;
}

int DiskFile::ReportFault() const {
  switch (Fault) {
    case FileFault::Read:
      return ReadError(FileName);
    case FileFault::Write:
      return WriteError(FileName);
    case FileFault::Seek:
      return SeekError(FileName);
    case FileFault::Close:
      return CloseError(FileName);
    default:
      return 0;
  }
}

bool DiskFile::IsDeviceOrPipe() {
  return IsOpen() && SysIsCharDeviceOrPipe(Handle);
}

PositionGuard::PositionGuard(DiskFile& file)
    : file_(file), position_(file.Tell()), closeCount_(file.CloseCount) {}

PositionGuard::~PositionGuard() {
  if (position_ >= 0 && file_.IsOpen() && file_.CloseCount == closeCount_)
    file_.Seek(position_, SeekFrom::Start);
}
