// ExtractSession: one extraction run over the archives named in the options. It is the
// packed-data stream of the run, extended with the driver's state.
#pragma once
#include "extract/options.h"
#include "extract/unpack_stream.h"

class ArchiveReader;
class DiskFile;
class Unpacker;

class ExtractSession : public UnpackStream {
 public:
  ExtractSession();  // creates the decoder with its 4 MiB window
  ~ExtractSession() override;  // destroys the decoder, wipes Password

  void ExtractAll(ExtractOptions& options);

  Unpacker* Decoder;
  uint32 FileCount;
  char Password[128];
  bool PasswordCancelled;
  bool StopAtNextFile;
  bool LastEntryDone;
  char DestName[kNameSize];
  wchar DestWideName[kNameSize];
  // Host-tool extension: decode and check every entry without creating any output.
  bool TestOnly = false;

 private:
  void ProcessArchive(ExtractOptions& options, const char* name, const wchar* wideName);
  void StartArchive(ExtractOptions& options, ArchiveReader& archive);
  bool ProcessBlock(ExtractOptions& options, ArchiveReader& archive, int64 headerSize);
  bool CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name, uint32 modTime,
                        int64 size, bool& userSkipped, wchar* wideName);
};

// A file exists under name only because name is another file's 8.3 short name: give that
// file a new short name. True when something was changed.
bool ClearShortNameClash(const char* name, const wchar* wideName);
