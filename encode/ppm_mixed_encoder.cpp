// MixedEncoder: LZ and PPM parts of one packed stream, and the automatic choice.
#include "encode/ppm_mixed_encoder.h"

namespace {
constexpr size_t kPlanStep = 64 * 1024;

// Mostly printable text with line breaks, few control bytes and almost no zeros.
bool LooksLikeText(const uint8_t* p, size_t n) {
  size_t text = 0, zeros = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = p[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t') text++;
    else if (c == 0) zeros++;
  }
  return text * 100 >= n * 85 && zeros * 100 <= n;
}

// The escape byte worth switching to for this data: the rarest byte, when it is rarer
// than the present escape byte by more than the header byte it costs; else -1.
int BetterEscape(const uint8_t* p, size_t n, int current) {
  size_t counts[256] = {};
  for (size_t i = 0; i < n; i++) counts[p[i]]++;
  int best = 0;
  for (int c = 1; c < 256; c++) {
    if (counts[c] < counts[best]) best = c;
  }
  return counts[best] + 2 < counts[current] ? best : -1;
}
}  // namespace

MixedEncoder::MixedEncoder(int level, Coding coding, const PpmSettings& ppm)
    : lz_(level), coding_(coding), settings_(ppm) {}

std::vector<CodedPart> MixedEncoder::PlanParts(const uint8_t* data, size_t size) {
  std::vector<CodedPart> parts;
  for (size_t at = 0; at < size; at += kPlanStep) {
    size_t n = size - at < kPlanStep ? size - at : kPlanStep;
    bool ppm = LooksLikeText(data + at, n);
    if (!parts.empty() && parts.back().ppm == ppm) parts.back().length += n;
    else parts.push_back(CodedPart{n, ppm});
  }
  if (parts.empty()) parts.push_back(CodedPart{0, false});
  return parts;
}

bool MixedEncoder::EncodeFile(const uint8_t* data, size_t size, bool solid,
                              std::vector<uint8_t>& out) {
  std::vector<CodedPart> parts;
  if (coding_ == Coding::Auto) parts = PlanParts(data, size);
  else parts.push_back(CodedPart{size, coding_ == Coding::Ppm});
  return EncodeParts(data, size, solid, parts, out);
}

bool MixedEncoder::EncodeFiltered(const uint8_t* data, size_t size, bool solid,
                                  const std::vector<FilterBlock>& filters,
                                  std::vector<uint8_t>& out) {
  if (!solid) {
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  lz_.EncodeFile(data, size, solid, out, filters);
  return true;
}

bool MixedEncoder::EncodeParts(const uint8_t* data, size_t size, bool solid,
                               const std::vector<CodedPart>& parts, std::vector<uint8_t>& out) {
  if (!solid) {
    ppm_.ResetStream();
    freshModelDue_ = true;
  }
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    bool first = i == 0;
    bool last = i + 1 == parts.size();
    size_t n = parts[i].length;
    if (n > size - at) n = size - at;
    if (parts[i].ppm) {
      if (!EncodePpmPart(data + at, n, first, solid, last, out)) return false;
    } else {
      // After a PPM part the LZ part starts with its table set; the PPM part ended with
      // "new block header follows".
      lz_.EncodePart(data + at, n, first ? solid : true, !last, out);
    }
    at += n;
  }
  return true;
}

bool MixedEncoder::EncodePpmPart(const uint8_t* data, size_t size, bool firstOfFile, bool solid,
                                 bool last, std::vector<uint8_t>& out) {
  // A solid file whose stream has LZ tables in force continues in LZ: close that block
  // first, so that the decoder reads a block header.
  if (firstOfFile && solid && lz_.TablesPresent()) lz_.EncodePart(nullptr, 0, true, true, out);
  lz_.AddHistory(data, size, firstOfFile ? solid : true);
  bool reset = freshModelDue_ || !ppm_.HasModel() ||
               PpmEncoder::ValidOrder(settings_.order) != ppm_.Order() ||
               settings_.megabytes != ppm_.Megabytes();
  ppm_.BeginBlock(reset, settings_.order, settings_.megabytes,
                  BetterEscape(data, size, ppm_.Escape()), out);
  freshModelDue_ = false;
  if (!ppm_.Encode(data, size)) return false;
  return last ? ppm_.EndFile() : ppm_.SwitchBlock();
}
