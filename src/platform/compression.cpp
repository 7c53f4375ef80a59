/*
 * Wraps ISA-L for raw deflate and CRC-32. The checksum is the library's reflected gzip CRC, and
 * crc32_concat joins two checksums with GF(2) arithmetic without rereading any data. RawInflater
 * keeps one heap-held inflate_state: reset() readies it for a stream with no header, give() points
 * it at input the caller owns, and inflate() drains output until the library reports its final
 * block. BlockDeflater compresses each piece on its own with the stateless call, retrying with a
 * doubled buffer whenever the output does not fit.
 */
#include "platform/compression.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>

namespace qd::platform {

// ---- CRC-32 ----------------------------------------------------------------------------------------

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
  // The gzip variant is the bit-reflected form, which matches kPolynomial below; crc32_concat
  // relies on this.
  return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

namespace {

// Arithmetic on polynomials over GF(2) modulo the CRC-32 polynomial, bit-reflected as the checksum is:
// appending n zero bytes to a message multiplies its checksum register by x^(8n).
constexpr uint32_t kPolynomial = 0xEDB88320u;

// Carry-less product modulo the polynomial, in reflected order where bit 31 is x^0. Walking `a`
// from x^0 upward, each set bit adds the current `b`, and `b` is multiplied by x at every step: a
// right shift, folding in the polynomial when x^31's coefficient (bit 0) falls off.
uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial, for k = 0..63.
const std::array<uint32_t, 64>& powers_of_x() {
  // Built once on first use. Each entry squares the one before it, so t[0] = x, t[1] = x^2 and
  // t[3] = x^8, the shift of one byte.
  static const std::array<uint32_t, 64> table = [] {
    std::array<uint32_t, 64> t{};
    uint32_t p = 1u << 30;  // x^1
    for (auto& v : t) {
      v = p;
      p = multiply_mod(p, p);
    }
    return t;
  }();
  return table;
}

}  // namespace

// Appending `second` shifts first's register by 8 * second_size bits, so the result is first *
// x^(8n) xor second. The loop starts at k = 3 because 8n = n << 3: bit j of n selects x^(2^(j+3)).
// Example: second_size = 5 (binary 101) multiplies powers[3] (x^8) by powers[5] (x^32), giving
// x^40 = x^(8*5).
uint32_t crc32_concat(uint32_t first, uint32_t second, uint64_t second_size) {
  // x^(8 * second_size), built from the binary digits of the bit count.
  uint32_t factor = 1u << 31;  // x^0
  const auto& powers = powers_of_x();
  uint64_t n = second_size;
  for (unsigned k = 3; n != 0 && k < 64; ++k, n >>= 1) {
    if (n & 1) factor = multiply_mod(powers[k], factor);
  }
  return multiply_mod(factor, first) ^ second;
}

// ---- inflate ---------------------------------------------------------------------------------------

RawInflater::RawInflater() : state_(std::make_unique<inflate_state>()) {
  // reset() does the library init, so a new inflater and a reused one start from the same state.
  reset();
}
RawInflater::~RawInflater() = default;

void RawInflater::reset() {
  isal_inflate_init(state_.get());
  // ISAL_DEFLATE selects a bare deflate stream: no gzip or zlib header is parsed or checked.
  state_->crc_flag = ISAL_DEFLATE;
  // Clears the latch that makes inflate() answer `end` without calling the library again.
  ended_ = false;
}

void RawInflater::give(const void* data, size_t size) {
  state_->next_in = static_cast<uint8_t*>(const_cast<void*>(data));
  // Narrowed to 32 bits, which is why the header limits one input to below 4 GiB.
  state_->avail_in = static_cast<uint32_t>(size);
}

size_t RawInflater::input_left() const {
  return state_->avail_in;
}

RawInflater::Status RawInflater::inflate(char* out, size_t capacity, size_t& produced) {
  produced = 0;
  if (ended_) return Status::end;
  state_->next_out = reinterpret_cast<uint8_t*>(out);
  // Each call writes at most 1 GiB, so the 32-bit count always holds the room; a larger buffer is
  // filled over several calls.
  state_->avail_out = static_cast<uint32_t>(std::min<size_t>(capacity, uint32_t{1} << 30));
  const uint32_t room = state_->avail_out;
  int rc = isal_inflate(state_.get());
  // Set before the error check, so `produced` reflects what was written even when the data turns
  // out damaged.
  produced = room - state_->avail_out;
  if (rc < 0) return Status::damaged;
  // Finished only once every byte is out of the library's own buffers.
  if (state_->block_state == ISAL_BLOCK_FINISH) ended_ = true;
  return ended_ ? Status::end : Status::more;
}

// ---- deflate ---------------------------------------------------------------------------------------

namespace {

// Levels 1 to 3 need a scratch buffer of the library's default size for that level; level 0 gets
// 0, so level_buf_ stays null.
uint32_t level_buffer_size(int level) {
  switch (level) {
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    case 3:
      return ISAL_DEF_LVL3_DEFAULT;
    default:
      return 0;
  }
}

// Larger inputs are cut into slices the library's 32-bit counts can hold.
constexpr size_t kSlice = size_t{1} << 30;

}  // namespace

BlockDeflater::BlockDeflater(int level)
    : stream_(std::make_unique<isal_zstream>()),
      level_(std::clamp(level, kMinDeflateLevel, kMaxDeflateLevel)) {
  level_buf_size_ = level_buffer_size(level_);
  if (level_buf_size_) level_buf_ = std::make_unique<uint8_t[]>(level_buf_size_);
}

BlockDeflater::~BlockDeflater() = default;

bool BlockDeflater::deflate(std::string_view in, std::string& out, bool last) {
  out.clear();
  size_t done = 0;
  do {
    // substr clamps, so each slice is at most 1 GiB. An empty `in` still runs once with an empty
    // slice, so an empty last piece still emits the final block.
    const std::string_view slice = in.substr(done, kSlice);
    done += slice.size();
    // Only the slice that reaches the end of a `last` call closes the stream. Earlier slices are
    // flushed like any other piece that is not the last.
    const bool final_slice = last && done == in.size();
    // A stored block costs 5 bytes per 64 KiB: incompressible data never needs more than this.
    size_t room = slice.size() + slice.size() / 4096 + 1024;
    // The stream is set up afresh on each try because the stateless call takes the whole slice at
    // once. work_ only grows, so later pieces reuse its memory.
    for (;;) {
      if (work_.size() < room) work_.resize(room);
      isal_zstream& z = *stream_;
      isal_deflate_stateless_init(&z);
      z.level = static_cast<uint32_t>(level_);
      z.level_buf = level_buf_.get();
      z.level_buf_size = level_buf_size_;
      z.gzip_flag = IGZIP_DEFLATE;
      z.end_of_stream = final_slice ? 1 : 0;
      // A full flush byte-aligns the output and drops the history, so the next independently
      // compressed piece can follow it directly.
      z.flush = final_slice ? NO_FLUSH : FULL_FLUSH;
      z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(slice.data()));
      z.avail_in = static_cast<uint32_t>(slice.size());
      z.next_out = reinterpret_cast<uint8_t*>(work_.data());
      z.avail_out = static_cast<uint32_t>(std::min<size_t>(work_.size(), UINT32_MAX));
      int rc = isal_deflate_stateless(&z);
      if (rc == COMP_OK && z.avail_in == 0) {
        out.append(work_.data(), work_.size() - (work_.size() > UINT32_MAX ? 0 : z.avail_out));
        break;
      }
      // Only an output overflow is retried, doubling room until it passes 8 GiB. Any other code
      // fails the call, and `out` keeps the slices already appended.
      if (rc != STATELESS_OVERFLOW || room > (size_t{1} << 33)) return false;
      room *= 2;
    }
  } while (done < in.size());
  return true;
}

}  // namespace qd::platform
