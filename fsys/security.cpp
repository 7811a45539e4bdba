// The shape check of self-relative security descriptors (both backends).
#include "fsys/security.h"

namespace {
constexpr size_t kDescriptorHeader = 20;
constexpr uint16 kSelfRelative = 0x8000;

uint32 U16At(const uint8* p) { return p[0] | p[1] << 8; }
uint32 U32At(const uint8* p) { return U16At(p) | U16At(p + 2) << 16; }

// A SID: revision, count of sub-authorities, 6-byte authority, 4 bytes per sub-authority.
bool SidFits(const uint8* d, size_t size, uint32 at) {
  if (at < kDescriptorHeader || at > size || size - at < 8) return false;
  return size - at >= 8 + 4 * size_t(d[at + 1]);
}

// An ACL: revision, padding, its size in bytes (16 bits), ACE count, padding.
bool AclFits(const uint8* d, size_t size, uint32 at) {
  if (at < kDescriptorHeader || at > size || size - at < 8) return false;
  uint32 aclSize = U16At(d + at + 2);
  return aclSize >= 8 && aclSize <= size - at;
}
}  // namespace

bool DescriptorFits(const uint8* d, size_t size) {
  if (d == nullptr || size < kDescriptorHeader || d[0] != 1) return false;
  if ((U16At(d + 2) & kSelfRelative) == 0) return false;
  uint32 owner = U32At(d + 4), group = U32At(d + 8), sacl = U32At(d + 12), dacl = U32At(d + 16);
  return (owner == 0 || SidFits(d, size, owner)) && (group == 0 || SidFits(d, size, group)) &&
         (sacl == 0 || AclFits(d, size, sacl)) && (dacl == 0 || AclFits(d, size, dacl));
}
