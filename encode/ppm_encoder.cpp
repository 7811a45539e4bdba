// PpmEncoder: header, range encoder and escape protocol around the shared model.
#include "encode/ppm_encoder.h"

#include <new>
#include <utility>

#include "codec/ppm_model.h"

// The carry-less range encoder that mirrors the decoder of PPM blocks: low and range in 32
// bits, a byte out whenever the top byte of the interval is settled, or when the range
// falls below 2^15 (it is then cut to the next multiple of 2^15).
struct PpmEncoder::Coder {
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;
  uint32_t low = 0;
  uint32_t range = 0xFFFFFFFF;
  std::vector<uint8_t>* out = nullptr;
  bool failed = false;

  void start(std::vector<uint8_t>* o) {
    out = o;
    low = 0;
    range = 0xFFFFFFFF;
  }
  void encode(uint32_t cumLow, uint32_t cumHigh, uint32_t total) {
    range /= total;
    if (range == 0) failed = true;
    low += range * cumLow;
    range *= cumHigh - cumLow;
  }
  void encodeBit(uint32_t p, bool hit) {
    range >>= 14;
    if (hit) {
      range *= p;
    } else {
      low += range * p;
      range *= (1u << 14) - p;
    }
  }
  void normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) return;
        range = (0 - low) & (kBottom - 1);
      }
      out->push_back(uint8_t(low >> 24));
      range <<= 8;
      low <<= 8;
    }
  }
  void flush() {
    for (int i = 0; i < 4; i++) {
      out->push_back(uint8_t(low >> 24));
      low <<= 8;
    }
  }
};

PpmEncoder::PpmEncoder() : model_(new PpmModel()), coder_(new Coder()) {}
PpmEncoder::~PpmEncoder() {
  delete coder_;
  delete model_;
  delete kept_;
}

void PpmEncoder::Keep() {
  if (!kept_) kept_ = new PpmModel();
  if (!kept_->copyFrom(*model_)) throw std::bad_alloc();
  keptEscape_ = escape_;
  keptMegabytes_ = megabytes_;
}

void PpmEncoder::TakeBack() {
  std::swap(model_, kept_);  // the trial's model is overwritten by the next Keep
  escape_ = keptEscape_;
  megabytes_ = keptMegabytes_;
}

uint32_t PpmEncoder::ValidOrder(uint32_t order) {
  if (order < 2) return 2;
  if (order <= 16) return order;
  if (order > 64) return 64;
  return 16 + (order - 16) / 3 * 3;
}

bool PpmEncoder::HasModel() const { return model_->holdsMemory() && model_->ready(); }
uint32_t PpmEncoder::Order() const { return model_->order(); }

void PpmEncoder::BeginBlock(bool reset, uint32_t order, uint32_t megabytes, int newEscape,
                            std::vector<uint8_t>& out) {
  order = ValidOrder(order);
  if (megabytes < 1) megabytes = 1;
  if (megabytes > 256) megabytes = 256;
  // Header byte: bit 7 PPM, bit 6 escape byte follows, bit 5 new model, bits 0-4 order - 1
  // (orders above 16 as 16 + 3k).
  // (A block without reset ignores the order bits; they repeat the model's.)
  uint32_t coded = reset ? order : model_->order();
  uint32_t bits = coded <= 16 ? coded - 1 : 16 + (coded - 16) / 3 - 1;
  uint8_t header = uint8_t(0x80 | (reset ? 0x20 : 0) | (bits & 0x1F));
  if (newEscape >= 0 && newEscape <= 255) header |= 0x40;
  out.push_back(header);
  if (reset) out.push_back(uint8_t(megabytes - 1));
  if (header & 0x40) {
    out.push_back(uint8_t(newEscape));
    escape_ = newEscape;
  }
  // Out of memory for the model is the writer's to report (it may be on a trial's thread).
  if (reset) {
    if (!model_->start(order, megabytes)) throw std::bad_alloc();
    megabytes_ = megabytes;
  }
  coder_->start(&out);
  coder_->failed = false;
}

bool PpmEncoder::Symbol(uint32_t symbol) {
  return model_->encodeSymbol(*coder_, symbol) && !coder_->failed;
}

bool PpmEncoder::Encode(const uint8_t* data, size_t size) {
  size_t at = 0;
  return Encode(data, size, at, size);
}

bool PpmEncoder::Encode(const uint8_t* data, size_t size, size_t& at, size_t until) {
  const uint32_t escape = uint32_t(escape_);
  size_t& i = at;
  while (i < until) {
    uint32_t c = data[i];
    if (i > 0 && c == data[i - 1]) {
      size_t run = 1;
      while (i + run < size && run < 259 && data[i + run] == c) run++;
      if (run >= 64) {
        if (!EncodeRun(uint32_t(run))) return false;
        i += run;
        continue;
      }
    }
    if (!Symbol(c)) return false;
    if (c == escape && !Symbol(kPpmEscapeLiteral)) return false;
    i++;
  }
  return true;
}

bool PpmEncoder::EncodeRun(uint32_t length) {
  return Symbol(uint32_t(escape_)) && Symbol(kPpmEscapeRun) && Symbol(length - 4);
}

bool PpmEncoder::EncodeMatch(uint32_t distance, uint32_t length) {
  uint32_t d = distance - 2;
  return Symbol(uint32_t(escape_)) && Symbol(kPpmEscapeMatch) && Symbol((d >> 16) & 0xFF) &&
         Symbol((d >> 8) & 0xFF) && Symbol(d & 0xFF) && Symbol(length - 32);
}

bool PpmEncoder::EndBlock(uint32_t code) {
  bool ok = Symbol(uint32_t(escape_)) && Symbol(code);
  coder_->flush();
  return ok;
}

void PpmEncoder::Target(std::vector<uint8_t>& out) { coder_->out = &out; }
