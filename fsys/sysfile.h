// The system calls behind DiskFile, one small set per platform (fsys/posix, fsys/win32).
// Nothing here reports errors; DiskFile records the failures as its faults.
#pragma once
#include "fsys/diskfile.h"

// Opens an existing file: read access, plus write access when forWriting; shared for
// writing when shared. Never blocks on a pipe or device. kInvalidHandle on failure.
// The wide name is used on NT-family systems when given and not empty.
FileHandle SysOpen(const char* name, const wchar* wideName, bool forWriting, bool shared);
// Creates or truncates a file for reading and writing. kInvalidHandle on failure.
FileHandle SysCreate(const char* name, const wchar* wideName);
// One read: bytes read (0 at the end), or -1.
int32 SysRead(FileHandle handle, void* buffer, int32 count);
// Writes count bytes; false on failure. written receives the bytes that did reach the file
// (fewer than count only on failure).
bool SysWrite(FileHandle handle, const void* data, size_t count, size_t* written);
// Moves the position; false on failure. newPosition (when given) receives the new position.
bool SysSeek(FileHandle handle, int64 offset, SeekFrom origin, int64* newPosition);
bool SysClose(FileHandle handle);
// Sets the end of the file at the current position.
bool SysTruncate(FileHandle handle);
// Sets the present times (null = leave as it is) in one call.
bool SysSetFileTimes(FileHandle handle, const SystemTime64* created, const SystemTime64* accessed,
                     const SystemTime64* modified);
bool SysIsCharDeviceOrPipe(FileHandle handle);

// Test hook: the next write through DiskFile stores at most partialBytes of its data and then
// fails, as a full disk does. Applies to one write call only.
void SysFailNextWrite(size_t partialBytes);
// Test hook: the next read through DiskFile fails, as a failing disk does.
void SysFailNextRead();
