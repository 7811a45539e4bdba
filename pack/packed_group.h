// The followers of a small file for automatic coding's groups (encode/file_coder.h): the
// entries after it, read ahead whole when they can be as they are. Their packed bytes wait
// in packedAhead until their entries are written.
#pragma once
#include "pack/writer_impl.h"

class ArchiveWriter::Impl::Followers : public FollowerSource {
 public:
  // The entries after the one being written.
  explicit Followers(Impl& writer);
  bool Take(size_t room, std::vector<uint8_t>& data) override;
  void GiveBack() override;
  void Packed(std::vector<uint8_t>&& packed) override;

 private:
  struct Taken {
    size_t entry;  // its index in the list
    size_t size;
    uint32_t crc;
    size_t from;  // next_ before it was taken
  };
  static bool Read(const std::string& path, size_t room, std::vector<uint8_t>& data);

  Impl& writer_;
  size_t next_ = 0;
  std::vector<Taken> taken_;
  size_t packedCount_ = 0;
};
