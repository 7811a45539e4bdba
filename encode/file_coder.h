// FileCoder: how zop a codes the files of an archive. It keeps the packed stream's encoder,
// chooses the filters of each file (by measurement, after the stream's recent bytes), and
// with automatic coding in a solid archive packs a small file together with the small files
// that follow it. Files come in segments of at most kSegment bytes, so that no file is ever
// held whole: memory does not depend on file sizes.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <memory>
#include <vector>

#include "encode/filter_encoder.h"
#include "encode/ppm_mixed_encoder.h"

struct FileCoderOptions {
  int level = 1;  // 1..5
  Coding coding = Coding::Lz;
  // PPM model: order 2..64 and memory in MB; 0 chooses (at level 5 with PPM blocks the order
  // by trial and the memory cap, else order 6 and 16 MB, at most the cap).
  uint32_t ppmOrder = 0;
  uint32_t ppmMegabytes = 0;
  uint32_t ppmMemoryCap = 64;
  bool filters = true;
  bool solid = false;  // the archive is solid: files continue the stream
  // Threads the coders may use (1: the calling thread only); the packed bytes are the
  // same for any number.
  int threads = 1;
};

// The files after the current one, offered to a group (automatic coding, solid archives).
class FollowerSource {
 public:
  virtual ~FollowerSource() = default;
  // The next file's bytes, when it can be read whole as it is in 1..room bytes; false (and
  // nothing taken) when it cannot, which ends the group.
  virtual bool Take(size_t room, std::vector<uint8_t>& data) = 0;
  // The file last taken does not join after all: it comes again at its own turn.
  virtual void GiveBack() = 0;
  // The packed bytes of each file that joined, in the order taken.
  virtual void Packed(std::vector<uint8_t>&& packed) = 0;
};

class FileCoder {
 public:
  // Read size of the writer; a file of one segment is coded whole (one plan of filters,
  // a file's stored-or-packed choice), a longer one segment by segment.
  static constexpr size_t kSegment = size_t(8) << 20;

  explicit FileCoder(const FileCoderOptions& options);
  ~FileCoder();
  FileCoder(const FileCoder&) = delete;
  FileCoder& operator=(const FileCoder&) = delete;

  // A new file of (about) size bytes; solid continues the stream of the last file.
  void BeginFile(uint64_t size, bool solid);
  // The file's next segment, at most kSegment bytes; last when the file ends with it. Packed
  // bytes are appended to out. A file that is one segment may take followers from more.
  // False only when the PPM model could not code a byte (a fault of ours).
  bool Segment(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out,
               FollowerSource* more = nullptr);

 private:
  void MakeEncoder();
  std::vector<FilterBlock> SegmentFilters(const uint8_t* data, size_t size);
  bool Group(const uint8_t* data, size_t size, std::vector<uint8_t>& out, FollowerSource& more);
  void Remember(const uint8_t* data, size_t size);

  FileCoderOptions options_;
  std::unique_ptr<MixedEncoder> encoder_;
  // The file being coded.
  uint64_t fileSize_ = 0;
  uint64_t at_ = 0;  // file offset of the next segment
  bool solid_ = false;
  // The rest of a plan found in the first segment (an image's or a catalog's blocks).
  std::vector<FilterBlock> pending_;
  // The stream's last bytes (the file's bytes before this segment, and in a solid archive
  // the files' before it): the history the filters are measured after.
  std::vector<uint8_t> recent_;
};
