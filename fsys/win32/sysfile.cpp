// The system calls behind DiskFile on Windows: file handles.
#include "fsys/sysfile.h"

#include "core/fault_point.h"
#include "fsys/win32/wide_rule.h"

namespace {

FileHandle OpenWith(const char* name, const wchar* wideName, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags) {
  // An injected fault returns before any handle is opened.
  if (FaultHere(FaultKind::Open, name)) return kInvalidHandle;
  HANDLE handle;
  if (UseWide(wideName))
    handle = CreateFileW(Sys(wideName), access, share, nullptr, disposition, flags, nullptr);
  else
    handle = CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
  // INVALID_HANDLE_VALUE is mapped to kInvalidHandle, the value callers test for.
  if (handle == INVALID_HANDLE_VALUE) return kInvalidHandle;
  return reinterpret_cast<FileHandle>(handle);
}

}  // namespace

FileHandle SysOpen(const char* name, const wchar* wideName, bool forWriting, bool shared) {
  // Reading is always allowed. Other openers may read, and may also write when shared is true.
  DWORD access = GENERIC_READ | (forWriting ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shared ? FILE_SHARE_WRITE : 0);
  return OpenWith(name, wideName, access, share, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

FileHandle SysCreate(const char* name, const wchar* wideName) {
  // CREATE_ALWAYS empties an existing file or makes a new one. While it is open, others may only
  // read it.
  return OpenWith(name, wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
}

int32 SysRead(FileHandle handle, void* buffer, int32 count) {
  DWORD done = 0;
  if (FaultHere(FaultKind::Read)) return -1;
  // A negative count is rejected before the cast to DWORD would make it huge. The result is -1 on
  // error and 0 at end of file.
  if (count < 0 || !ReadFile(AsHandle(handle), buffer, static_cast<DWORD>(count), &done, nullptr))
    return -1;
  return static_cast<int32>(done);
}

// WriteFile takes a 32-bit count; larger blocks go out in pieces. A piece that stores less
// than asked without an error is a failure too (nothing more would fit).
bool SysWrite(FileHandle handle, const void* data, size_t count, size_t* written) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  if (FaultHere(FaultKind::Write)) {
    *written = 0;
    return false;
  }
  while (done < count) {
    size_t left = count - done;
    // Pieces are at most 0x40000000 bytes, so 3 GiB goes out as three pieces.
    DWORD piece = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD stored = 0;
    BOOL ok = WriteFile(AsHandle(handle), bytes + done, piece, &stored, nullptr);
    // stored is added before the check, so *written counts what reached the file before a failure.
    done += stored;
    if (!ok || stored == 0) {
      // ERROR_DISK_FULL is set so that GetLastError gives a reason even for a zero-byte write that
      // reported success.
      if (ok) SetLastError(ERROR_DISK_FULL);
      *written = done;
      return false;
    }
  }
  *written = done;
  return true;
}

bool SysSeek(FileHandle handle, int64 offset, SeekFrom origin, int64* newPosition) {
  if (FaultHere(FaultKind::Seek)) return false;
  DWORD method = origin == SeekFrom::Start ? FILE_BEGIN : origin == SeekFrom::Current ? FILE_CURRENT : FILE_END;
  // SetFilePointer takes the low half as its offset and the high half through the pointer, and it
  // returns the new position's high half the same way.
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = SetFilePointer(AsHandle(handle), static_cast<LONG>(offset), &high, method);
  // INVALID_SET_FILE_POINTER is also a valid low half, so the seek has failed only when
  // GetLastError is not NO_ERROR.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  if (newPosition != nullptr) *newPosition = static_cast<int64>(static_cast<uint64>(static_cast<DWORD>(high)) << 32 | low);
  return true;
}

bool SysClose(FileHandle handle) {
  bool closed = CloseHandle(AsHandle(handle)) != 0;
  // The handle is closed even when a fault is injected; the fault only changes the result.
  return !FaultHere(FaultKind::Close) && closed;
}

bool SysTruncate(FileHandle handle) {
  // SetEndOfFile cuts the file at the current position, so the caller seeks there first.
  return !FaultHere(FaultKind::SetMeta) && SetEndOfFile(AsHandle(handle)) != 0;
}

bool SysSetFileTimes(FileHandle handle, const SystemTime64* created, const SystemTime64* accessed,
                     const SystemTime64* modified) {
  if (FaultHere(FaultKind::SetMeta)) return false;
  FILETIME c, a, m;
  // Only the given times are converted. A null pointer leaves that time of the file unchanged.
  if (created != nullptr) c = ToFiletime(*created);
  if (accessed != nullptr) a = ToFiletime(*accessed);
  if (modified != nullptr) m = ToFiletime(*modified);
  return SetFileTime(AsHandle(handle), created != nullptr ? &c : nullptr,
                     accessed != nullptr ? &a : nullptr, modified != nullptr ? &m : nullptr) != 0;
}

bool SysIsCharDeviceOrPipe(FileHandle handle) {
  DWORD type = GetFileType(AsHandle(handle));
  // True for character devices such as a console and for pipes. False for disk files, and also
  // when the type is unknown.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}
