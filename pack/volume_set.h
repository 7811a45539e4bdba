// VolumeSet: the archive writer's output. It owns the temporary files that become the
// archive or its volumes, writes blocks and packed data into them, splits an entry's data
// over volumes where one is full (each part with its own header), completes the headers
// once sizes and CRCs are known, and at the end renames every volume to its name, or
// removes them all.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fsys/host_files.h"
#include "pack/archive_writer.h"

class VolumeSet {
 public:
  // Where failures are reported: an exit code and a complete message line.
  typedef std::function<void(int code, const std::string& text)> Report;
  struct Settings {
    uint64_t volumeSize = 0;  // 0: one file
    bool newNumbering = false;
    uint64_t prefixSize = 0;  // bytes in front of the first volume's signature
    PackCipher* cipher = nullptr;  // encrypts headers when it says so
    // The last change to the complete first volume before it takes its name.
    std::function<bool(const std::string& temp, std::string& message)> finishFirst;
  };
  VolumeSet(const Settings& settings, Report report);
  ~VolumeSet();
  VolumeSet(const VolumeSet&) = delete;
  VolumeSet& operator=(const VolumeSet&) = delete;

  // Creates the first volume's temporary file beside archive; its identity goes to id.
  bool Open(const std::string& archive, PathInfo* id = nullptr);
  // The prefix, the signature and the main header (repeated at the start of every volume).
  bool Start(const Bytes& prefix, const Bytes& mainHeader);
  // A block header that is written once (folders): into the next volume when it does not
  // fit into this one.
  bool PutBlockHeader(const Bytes& header);
  // An entry with data: its header (written again by EndPart), its packed bytes, its end
  // with the unpacked size and the CRC of the whole data. A whole part stays in the current
  // volume, however large (the comment, which the extractor reads first).
  bool BeginPart(const EntrySpec& spec, bool hasData, bool whole = false);
  bool PutData(const uint8_t* data, size_t size);
  bool EndPart(uint64_t unpacked, uint32_t dataCrc);
  // Ends the archive with its end block and gives every volume its name (the first one
  // last). False, with everything removed, after any failure.
  bool Finish();
  // Removes every temporary file not renamed yet.
  void Discard();

  bool Failed() const { return failed_; }
  // The names of the volumes made by Finish, in order.
  const std::vector<std::string>& Written() const { return written_; }

 private:
  struct Volume {
    std::string temp;
    std::string name;
  };
  // The header of the entry's current part, where it lies, and as last written.
  struct Part {
    EntrySpec spec;
    Bytes header;  // before any header encryption
    size_t volume = 0;
    uint64_t headerAt = 0;
  };

  bool Splitting() const { return settings_.volumeSize != 0; }
  bool Fail(int code, const std::string& text);
  bool Put(const void* data, size_t size);
  bool Put(const Bytes& bytes) { return Put(bytes.data(), bytes.size()); }
  Bytes HeaderOnDisk(const Bytes& header) const;
  uint64_t Position();
  uint64_t Room();
  bool OpenTemp(const std::string& archive, PathInfo* id);
  bool CloseVolume();
  bool NextVolume();
  void SetDataLimit();
  bool OpenPart(const EntrySpec& spec, const Bytes& header, const Bytes& disk);
  bool RewriteHeader(Part& p);
  bool SplitPart();
  bool SeekTo(uint64_t position);

  Settings settings_;
  Report report_;
  bool failed_ = false;
  HostFile out_;  // the current volume
  std::string tempPath_;
  std::vector<Volume> volumes_;
  std::vector<std::string> written_;
  Bytes mainHeader_;
  uint64_t dataLimit_ = 0;        // with volumes: where the current volume's blocks end
  size_t endReserve_ = 0;         // room kept for the end block
  bool volumeHasBlocks_ = false;  // a block follows the main header in this volume
  bool firstBlockIsPart_ = false; // the current part's header is the volume's first block
  Part part_;
  uint64_t partPacked_ = 0;
  bool partWhole_ = false;
  uint32_t partCrc_ = 0xFFFFFFFFu;
  std::vector<Part> earlierParts_;  // of the entry, in volumes already finished
};
