// ExtractSession: one extraction run over the archives named in the options. It owns the
// run's entry source and sink and its decoder, and walks each archive block by block.
#pragma once
#include "extract/entry_sink.h"
#include "extract/entry_source.h"
#include "extract/options.h"
#include "unpack/unpack_result.h"

class ArchiveReader;
class DiskFile;
class Unpacker;
struct EntryHeader;

// The state of the file or folder entry being processed.
struct EntryState {
  char displayName[kNameSize];  // safe relative name, ANSI
  wchar safeWide[kNameSize];    // safe relative Unicode name, or empty
  bool unicode;                 // the entry carries a Unicode name
  bool selected;                // a mask matches and the entry is not an old version
  bool skipSolid;               // decoded without output to keep a solid decoder in step
  bool extract;                 // the entry's data is decoded
};

class ExtractSession {
 public:
  // Creates the decoder with its 4 MiB window, or borrows the caller's (which outlives the
  // session and starts as a new one would).
  explicit ExtractSession(Unpacker* borrowedDecoder = nullptr);
  ~ExtractSession();  // destroys the decoder unless borrowed, wipes Password
  ExtractSession(const ExtractSession&) = delete;
  ExtractSession& operator=(const ExtractSession&) = delete;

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
  // Not 0 once a failure stopped the run (reported, the partial output removed): a failed
  // read, seek or close (2) or write (5) of the archive or an output, a next volume that is
  // no archive (2), a cancelled replace or header-password question (255). The caller ends
  // the run with it.
  int FatalCode = 0;

 private:
  // The entry's two ends: the decoder reads the source and writes the sink.
  EntrySource Source;
  EntrySink Sink;
  // The last entry's data goes on in the next volume.
  bool ContinuesInNextVolume = false;
  bool OwnsDecoder;
  // Archives and blocks (extract_session.cpp). The block handlers return false to stop
  // reading the archive.
  void ProcessArchive(ExtractOptions& options, const char* name, const wchar* wideName);
  void StartArchive(ExtractOptions& options, ArchiveReader& archive);
  bool ProcessBlock(ExtractOptions& options, ArchiveReader& archive, int64 headerSize);
  bool ContinueAfterLastBlock(ArchiveReader& archive);
  void CheckArchiveEnd(ArchiveReader& archive);
  bool ProcessSubBlock(ExtractOptions& options, ArchiveReader& archive);
  bool ProcessEndBlock(ArchiveReader& archive);
  bool NextVolumeAtEnd(ArchiveReader& archive);
  // Stops the run with code (FatalCode); false, for the block handlers to return.
  bool Stop(int code);
  // A failure of the archive file (or a cancelled header password): reported, then Stop.
  bool StopForArchive(ArchiveReader& archive);

  // File and folder entries (extract_entry.cpp).
  bool ProcessFileBlock(ExtractOptions& options, ArchiveReader& archive);
  void NameEntry(ExtractOptions& options, EntryHeader& entry, EntryState& state);
  bool HavePassword(const EntryHeader& entry, const EntryState& state);
  void DecideEntry(const EntryHeader& entry, EntryState& state);
  bool ProcessFolder(ExtractOptions& options, ArchiveReader& archive, EntryState& state);
  bool CreateEntryOutput(ExtractOptions& options, const EntryHeader& entry, DiskFile& output);
  UnpackResult DecodeEntry(ArchiveReader& archive, const EntryState& state, DiskFile& output);
  int DataFailure(ArchiveReader& archive, DiskFile& output);
  bool CheckEntry(ArchiveReader& archive, const EntryState& state, DiskFile& output,
                  const UnpackResult& decoded);
  bool AfterEntry(ArchiveReader& archive, const EntryState& state);

  // Output files (output_file.cpp). A cancelled replace question sets ReplaceCancelled.
  bool ReplaceCancelled = false;
  bool CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name, uint32 modTime,
                        int64 size, bool& userSkipped, wchar* wideName);
};

// A file exists under name only because name is another file's 8.3 short name: give that
// file a new short name. True when something was changed.
bool ClearShortNameClash(const char* name, const wchar* wideName);
