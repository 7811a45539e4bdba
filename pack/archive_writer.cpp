// ArchiveWriter: walks the given paths and writes the archive (signature, main header,
// comment sub-block, file and folder entries with their data, end block), in one file or
// split into volumes. This file holds the run from start to end; the steps are in
// source_walk.cpp, volume_set.cpp and entry_writer.cpp (pack/writer_impl.h).
#include "pack/archive_writer.h"

#include <errno.h>
#include <string.h>

#include <new>

#include "pack/writer_impl.h"

void ArchiveWriter::Impl::Fail(int rc, const std::string& text) {
  events->Message(text);
  code = CombineExitCodes(code, rc);
}

// The archive may replace a regular file only; every path given must exist (one that does
// not is most likely a mistake: the existing archive is kept and nothing is written).
bool ArchiveWriter::Impl::CheckTargets(const std::string& archive,
                                       const std::vector<std::string>& paths) {
  struct stat st;
  if (stat(archive.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      Fail(RC_CREATE, "Cannot create " + archive + ": not a regular file");
      return false;
    }
    excluded.emplace_back(st.st_dev, st.st_ino);
  }
  for (const std::string& path : paths) {
    struct stat given;
    if (stat(StripTrailingSlashes(path).c_str(), &given) != 0) {
      Fail(RC_OPEN, "Cannot open " + path + ": " + strerror(errno));
      return false;
    }
  }
  if (Splitting() && archive.size() >= kNameSize) {
    Fail(RC_CREATE, "Cannot create " + archive + ": the name is too long for volumes");
    return false;
  }
  return true;
}

// The prefix, the signature and the main header; with volumes, the room their end blocks
// need.
void ArchiveWriter::Impl::WriteArchiveStart() {
  Put(options.Prefix);
  Put(ArchiveSignature());
  MainHeaderSpec main;
  if (options.Solid) main.Flags |= MAIN_SOLID;
  if (Splitting() && options.NewNumbering) main.Flags |= MAIN_NEW_NUMBERING;
  if (options.Cipher && options.Cipher->EncryptsHeaders()) {
    main.Flags |= MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
    main.EncryptVersion = options.Cipher->EncryptVersion();
  }
  mainHeader = main.Build();
  Put(mainHeader);
  if (Splitting()) {
    EndSpec end;
    end.Flags = END_NEXT_VOLUME;
    endReserve = HeaderOnDisk(end.Build()).size();
    SetDataLimit();
  }
}

// Out of memory anywhere in the run (the coders' tables and models, a name list) ends it with
// the memory error and removes what was written.
int ArchiveWriter::Impl::Write(const std::string& archive, const std::vector<std::string>& paths) {
  try {
    return WriteArchive(archive, paths);
  } catch (const std::bad_alloc&) {
    entryList = nullptr;
    packedAhead.clear();
    coder.reset();
    failed = true;
    Fail(RC_MEMORY, "Not enough memory to write " + archive);
    RemoveTemp();
    written.clear();
    return code;
  }
}

int ArchiveWriter::Impl::WriteArchive(const std::string& archive,
                                      const std::vector<std::string>& paths) {
  written.clear();
  if (!CheckTargets(archive, paths)) return code;
  if (!OpenTemp(archive)) return code;
  std::vector<SourceEntry> entries = Collect(paths);
  entryList = &entries;
  for (const SourceEntry& entry : entries) totalBytes += entry.Size;

  WriteArchiveStart();
  if (options.HasComment) WriteComment();
  for (const SourceEntry& entry : entries) {
    if (failed) break;
    if (entry.IsDirectory)
      WriteDirectory(entry);
    else
      WriteFile(entry);
    WriteSubBlocks(entry);
  }
  entryList = nullptr;
  packedAhead.clear();
  PutHeader(EndSpec().Build());
  CloseVolume();
  PublishVolumes();
  return code;
}

ArchiveWriter::ArchiveWriter(const WriterOptions& options, WriterEvents* events)
    : impl_(new Impl(options, events)) {}

ArchiveWriter::~ArchiveWriter() {
  impl_->RemoveTemp();
  delete impl_;
}

int ArchiveWriter::Write(const std::string& archive, const std::vector<std::string>& paths) {
  return impl_->Write(archive, paths);
}

std::vector<SourceEntry> ArchiveWriter::Collect(const std::vector<std::string>& paths) {
  return impl_->Collect(paths);
}

const std::vector<std::string>& ArchiveWriter::WrittenFiles() const { return impl_->written; }
