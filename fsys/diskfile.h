// DiskFile: the one file object, with the process-wide table of open files.
#pragma once
#include "core/base.h"
#include "fsys/timerec.h"

// Opaque handle: a HANDLE on Windows, a file descriptor on posix; -1 is invalid.
typedef intptr_t FileHandle;
constexpr FileHandle kInvalidHandle = -1;

enum class SeekFrom { Start, Current, End };

// The first failure a file met. The file object only records it and returns a result; the
// one that runs the work reports it (ReportFault) and decides whether the run goes on.
enum class FileFault : uint8 { None, Read, Write, Seek, Close };

class DiskFile {
 public:
  DiskFile();
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Opening and creating. wideName may be null or empty; it is used on NT-family systems.
  bool Open(const char* name, const wchar* wideName, bool forWriting = false, bool shared = false);
  bool OpenOrReport(const char* name, const wchar* wideName);  // "Cannot open %s" on failure
  bool Create(const char* name, const wchar* wideName);        // CREATE_ALWAYS, read+write
  bool CreateOrReport(const char* name, const wchar* wideName);  // exit code 9 and message 110

  // Closing. A failed close is recorded as a fault and gives false.
  bool Close();
  bool CloseAndDelete();
  static bool CloseAllOpenFiles();  // a run-end cleanup: deletes files still being created

  // Reading: ReadOnce = one system read (-1 on failure); Read also records the failure.
  int32 ReadOnce(void* buffer, int32 count);
  int32 Read(void* buffer, int32 count);
  uint8 ReadByte();

  // Writing: with ReportErrors a failure asks WriteRetryPrompt and Retry writes again. False
  // (the fault recorded) after Cancel, or at once without ReportErrors.
  bool Write(const void* data, size_t count);

  // Positioning. A failure of the system call is recorded: Seek gives false, Tell -1.
  bool Seek(int64 offset, SeekFrom origin);
  int64 Tell();
  int64 Length();
  bool TruncateHere();
  void Preallocate(int64 size);

  // Other.
  void SetTimes(const TimeRecord* modified, const TimeRecord* created, const TimeRecord* accessed);
  void SetAttributes(uint32 attributes);
  bool IsDeviceOrPipe();
  bool IsOpen() const { return Handle != kInvalidHandle; }
  // The recorded fault as the error state's report, naming the file: the message, the code
  // noted, and that code returned (2, or 5 for a write; 0 when there is no fault). The run
  // is not ended here.
  int ReportFault() const;

  FileHandle Handle;
  bool Created;
  bool ReportErrors;  // a failed write asks the user; false while CloseAllOpenFiles runs
  FileFault Fault;    // the first failure since the object was made; it stays through reopening
  char FileName[kNameSize];
  wchar WideFileName[kNameSize];
  uint32 CloseCount;

 private:
  void NoteFault(FileFault fault);
  void StoreNames(const char* name, const wchar* wideName);
  void Register();
  void Unregister();
};

// Remembers a file's position and close count; on scope exit seeks back, unless the file
// was closed in between.
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile& file);
  ~PositionGuard();
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile& file_;
  int64 position_;
  uint32 closeCount_;
};
