// ArchiveWriter: walks the given paths and writes the archive (signature, main header,
// comment sub-block, file and folder entries with their data, end block), in one file or
// split into volumes. This file holds the run from start to end (pack/writer_impl.h).
#include "pack/archive_writer.h"


#include <new>

#include "pack/writer_impl.h"

namespace {
VolumeSet::Settings OutputSettings(const WriterOptions& o) {
  VolumeSet::Settings s;
  s.volumeSize = o.VolumeSize;
  s.newNumbering = o.NewNumbering;
  s.prefixSize = o.Prefix.size();
  s.cipher = o.Cipher;
  s.finishFirst = o.FinishFirstVolume;
  return s;
}
}  // namespace

ArchiveWriter::Impl::Impl(const WriterOptions& o, WriterEvents* e)
    : options(o),
      events(e ? e : &quiet),
      walk(o.ClampTime, [this](int rc, const std::string& text) { Fail(rc, text); }),
      output(OutputSettings(o), [this](int rc, const std::string& text) { Fail(rc, text); }) {}

void ArchiveWriter::Impl::Fail(int rc, const std::string& text) {
  events->Message(text);
  code = CombineExitCodes(code, rc);
}

// The archive may replace a regular file only; every path given must exist (one that does
// not is most likely a mistake: the existing archive is kept and nothing is written).
bool ArchiveWriter::Impl::CheckTargets(const std::string& archive,
                                       const std::vector<std::string>& paths) {
  PathInfo old;
  if (ReadPathInfo(archive, true, old)) {
    if (old.kind != PathInfo::File) {
      Fail(RC_CREATE, "Cannot create " + archive + ": not a regular file");
      return false;
    }
    walk.Exclude(old);
  }
  for (const std::string& path : paths) {
    PathInfo given;
    if (!ReadPathInfo(StripTrailingSlashes(path), true, given)) {
      Fail(RC_OPEN, "Cannot open " + path + ": " + LastErrorText());
      return false;
    }
  }
  return true;
}

// The prefix, the signature and the main header.
void ArchiveWriter::Impl::WriteArchiveStart() {
  MainHeaderSpec main;
  if (options.Solid) main.Flags |= MAIN_SOLID;
  if (options.VolumeSize != 0 && options.NewNumbering) main.Flags |= MAIN_NEW_NUMBERING;
  if (options.Cipher && options.Cipher->EncryptsHeaders()) {
    main.Flags |= MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION;
    main.EncryptVersion = options.Cipher->EncryptVersion();
  }
  output.Start(options.Prefix, main.Build());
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
    output.Discard();
    written.clear();
    return code;
  }
}

int ArchiveWriter::Impl::WriteArchive(const std::string& archive,
                                      const std::vector<std::string>& paths) {
  written.clear();
  if (!CheckTargets(archive, paths)) return code;
  PathInfo temp;
  if (!output.Open(archive, &temp)) return code;
  walk.Exclude(temp);
  SourceList entries = walk.Collect(paths);
  entryList = &entries;
  totalBytes = entries.TotalBytes();

  WriteArchiveStart();
  if (options.HasComment) WriteComment();
  for (entryIndex = 0; entryIndex < entries.size(); entryIndex++) {
    if (failed || output.Failed()) break;
    const SourceEntry entry = entries.Entry(entryIndex);
    if (entry.IsDirectory)
      WriteDirectory(entry);
    else
      WriteFile(entry);
    WriteSubBlocks(entry);
  }
  entryList = nullptr;
  packedAhead.clear();
  coder.reset();  // its memory goes before the names are published
  if (failed) output.Discard();
  else if (output.Finish()) written = output.Written();
  return code;
}

ArchiveWriter::ArchiveWriter(const WriterOptions& options, WriterEvents* events)
    : impl_(new Impl(options, events)) {}

ArchiveWriter::~ArchiveWriter() { delete impl_; }

int ArchiveWriter::Write(const std::string& archive, const std::vector<std::string>& paths) {
  return impl_->Write(archive, paths);
}

std::vector<SourceEntry> ArchiveWriter::Collect(const std::vector<std::string>& paths) {
  SourceList list = impl_->walk.Collect(paths);
  std::vector<SourceEntry> entries;
  for (size_t i = 0; i < list.size(); i++) entries.push_back(list.Entry(i));
  return entries;
}

const std::vector<std::string>& ArchiveWriter::WrittenFiles() const { return impl_->written; }
