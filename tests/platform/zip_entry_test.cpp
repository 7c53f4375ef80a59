/*
 * Tests the zip building blocks: CRC-32 computing and joining, a block deflater whose pieces must
 * form one raw deflate stream, and a raw inflater fed and drained in arbitrary pieces. It also
 * tests ZipEntryReader over archives that test::build_zip assembles in memory. entry() describes
 * one archive member, optionally with forged stored bytes, declared size or CRC; Archive opens the
 * bytes through libzip; and read_whole drains a reader in fixed steps. The reader cases cover
 * every layout, damaged data, a declared size that is exceeded, and a stream longer than 4 GiB.
 */
#include "platform/zip_entry.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "platform/compression.h"
#include "support/zip_builder.h"

namespace qd::platform {
namespace {

using test::RawEntry;

// The result depends only on the seed: each byte is the low byte of one mt19937 draw.
std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Text that compresses the way sheet XML does.
std::string xml_rows(size_t rows) {
  std::string s;
  for (size_t r = 1; r <= rows; ++r) {
    // Values vary from row to row, e.g. row 2 gives 2 × 7919 % 100003 = 15838 and 2 % 97 = 2, so
    // the text repeats its shape without being uniform.
    s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
         std::to_string(r * 7919 % 100003) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
         std::to_string(r % 97) + "</v></c></row>";
  }
  return s;
}

// An entry of `data`; `stored_bytes`, `size` and `crc` replace what its headers and data would be.
RawEntry entry(std::string name, std::string data, bool deflated = true, bool descriptor = false,
               bool zip64 = false, std::optional<std::string> stored_bytes = std::nullopt,
               std::optional<uint64_t> size = std::nullopt, std::optional<uint32_t> crc = std::nullopt) {
  RawEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.deflated = deflated;
  e.descriptor = descriptor;
  e.zip64 = zip64;
  e.stored_bytes = std::move(stored_bytes);
  e.declared_size = size;
  e.declared_crc = crc;
  return e;
}

std::string zlib_inflate(const std::string& deflated, size_t room) {
  z_stream z{};
  // windowBits of -15 selects raw deflate, with no zlib header or trailer, as inside zip entries.
  inflateInit2(&z, -15);
  // One byte of room beyond the expected size, so output longer than the plain text cannot fit
  // exactly and fails the comparison.
  std::string out(room + 1, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  // Only a stream that reached its end counts; anything else returns a marker string that does not
  // match the test data.
  return rc == Z_STREAM_END ? out : "(not a complete stream)";
}

TEST(Crc32, AgreesWithZlibAlsoWhenJoined) {
  // The well-known CRC-32 check value over the ASCII digits 1 to 9.
  EXPECT_EQ(crc32_of("123456789"), 0xCBF43926u);
  const std::string data = random_bytes(100000, 1);
  EXPECT_EQ(crc32_of(data), test::zlib_crc32(data));
  // The split points include both empty halves, at 0 and at the full size. concat joins two
  // finished CRCs given the second part's length, while update carries on from the first CRC over
  // the second part's bytes.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{4096}, size_t{99999}, data.size()}) {
    std::string a = data.substr(0, cut), b = data.substr(cut);
    EXPECT_EQ(crc32_concat(crc32_of(a), crc32_of(b), b.size()), crc32_of(data)) << cut;
    EXPECT_EQ(crc32_update(crc32_of(a), b.data(), b.size()), crc32_of(data)) << cut;
  }
  // Lengths far beyond memory, against zlib's own joining.
  for (uint64_t n : {uint64_t{5} << 30, (uint64_t{1} << 40) + 12345}) {
    EXPECT_EQ(crc32_concat(0x12345678u, 0x9ABCDEF0u, n),
              test::zlib_crc32_combine(0x12345678u, 0x9ABCDEF0u, n))
        << n;
  }
}

TEST(BlockDeflater, PiecesOfEveryLevelFormOneStreamThatZlibReads) {
  const std::vector<std::string> inputs = {xml_rows(20000), random_bytes(300000, 2), "",
                                           std::string(200000, 'a')};
  // A fresh deflater per level. Pieces from the non-final calls are appended, and the final call
  // on "tail" closes the stream.
  for (int level = kMinDeflateLevel; level <= kMaxDeflateLevel; ++level) {
    BlockDeflater d(level);
    std::string stream, plain, piece;
    for (const auto& in : inputs) {
      ASSERT_TRUE(d.deflate(in, piece, false)) << level;
      stream += piece;
      plain += in;
    }
    ASSERT_TRUE(d.deflate("tail", piece, true));
    stream += piece;
    plain += "tail";
    // zlib must read the concatenated pieces back as exactly the plain bytes.
    EXPECT_TRUE(zlib_inflate(stream, plain.size()) == plain) << "level " << level;
    // Random bytes do not grow by more than the stored blocks' headers.
    ASSERT_TRUE(d.deflate(inputs[1], piece, true));
    // For the 300000 random bytes the bound is 300000 + 300 + 64 = 300364.
    EXPECT_LT(piece.size(), inputs[1].size() + inputs[1].size() / 1000 + 64) << level;
  }
}

TEST(RawInflater, TakesInputAndGivesOutputInAnyPieces) {
  const std::string plain = xml_rows(3000);
  const std::string deflated = test::zlib_deflate(plain);
  // Input steps of 1 byte, 7 bytes and everything at once, crossed with output buffers of 1 byte,
  // 1000 bytes and more than the whole text.
  for (size_t in_step : {size_t{1}, size_t{7}, deflated.size()}) {
    for (size_t out_step : {size_t{1}, size_t{1000}, plain.size() + 10}) {
      RawInflater inflater;
      std::string out;
      std::string buf(out_step, '\0');
      size_t fed = 0;
      RawInflater::Status status = RawInflater::Status::more;
      while (status == RawInflater::Status::more) {
        size_t produced = 0;
        status = inflater.inflate(buf.data(), buf.size(), produced);
        out.append(buf.data(), produced);
        // New input is given only when the last call produced nothing and all input given so far
        // is consumed. The ASSERT stops the loop from spinning forever on a stream that wants
        // bytes past its end.
        if (status == RawInflater::Status::more && produced == 0 && inflater.input_left() == 0) {
          ASSERT_LT(fed, deflated.size()) << "the stream wants more than it has";
          size_t n = std::min(in_step, deflated.size() - fed);
          inflater.give(deflated.data() + fed, n);
          fed += n;
        }
      }
      // The loop ends on any status other than more; that status must be end, and the output must
      // equal the text.
      ASSERT_EQ(status, RawInflater::Status::end) << in_step << "/" << out_step;
      EXPECT_TRUE(out == plain) << in_step << "/" << out_step;
    }
  }
}

struct Archive {
  // The archive's bytes are kept in this object because the buffer source reads them in place
  // (freep 0), so they must outlive z.
  std::string bytes;
  zip_t* z = nullptr;
  explicit Archive(std::string b) : bytes(std::move(b)) {
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
    z = zip_open_from_source(src, ZIP_RDONLY, &e);
    // After a failed open the source is still ours and is freed here; after a successful one the
    // archive owns it, and zip_discard releases both.
    if (!z) zip_source_free(src);
    zip_error_fini(&e);
  }
  ~Archive() {
    if (z) zip_discard(z);
  }
};

// Reads one entry in step-sized pieces until a read returns 0, handing back the first error from
// open or read unchanged.
Result<std::string> read_whole(zip_t* z, uint64_t index, ZipEntryReader::Overrun overrun,
                               size_t step = 65536) {
  auto r = ZipEntryReader::open(z, index, overrun);
  if (!r) return std::move(r).take_error();
  std::string out, buf(step, '\0');
  for (;;) {
    auto n = r->read(buf.data(), buf.size());
    if (!n) return std::move(n).take_error();
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

TEST(ZipEntryReader, ReadsEveryLayoutBackExactly) {
  const std::string text = xml_rows(5000);
  struct Case {
    const char* layout;
    bool deflated, descriptor, zip64;
  };
  const Case cases[] = {
      {"stored", false, false, false},
      {"deflated", true, false, false},
      {"deflated, data descriptor", true, true, false},
      {"stored, data descriptor", false, true, false},
      {"deflated, zip64", true, false, true},
      {"deflated, zip64 and data descriptor", true, true, true},
  };
  // Each layout is the middle one of three entries, so the reader must pick index 1 between a
  // small neighbour and an empty one.
  for (const auto& c : cases) {
    Archive a(test::build_zip({entry("first.xml", "<a/>"),
                               entry("part.xml", text, c.deflated, c.descriptor, c.zip64),
                               entry("empty.xml", "")}));
    ASSERT_NE(a.z, nullptr) << c.layout;
    for (auto overrun : {ZipEntryReader::Overrun::refuse, ZipEntryReader::Overrun::allow}) {
      // A 1 MiB buffer takes the entry in one read, while 3 bytes forces many reads cut at odd
      // points.
      for (size_t step : {size_t{1} << 20, size_t{3}}) {
        auto got = read_whole(a.z, 1, overrun, step);
        ASSERT_TRUE(got.ok()) << c.layout << ": " << got.error();
        EXPECT_TRUE(*got == text) << c.layout << " in steps of " << step;
      }
    }
    auto empty = read_whole(a.z, 2, ZipEntryReader::Overrun::refuse);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(*empty, "");
  }
}

// The first deflate block's type made the reserved one: one changed bit that no inflater accepts.
std::string with_invalid_block(std::string deflated) {
  // Bit 0 of the first byte is the final-block flag and bits 1 and 2 are the block type; setting
  // both type bits gives type 3, which deflate reserves.
  deflated[0] = static_cast<char>(deflated[0] | 0x06);
  return deflated;
}

TEST(ZipEntryReader, RefusesDamagedEntries) {
  const std::string text = xml_rows(2000);
  const std::string deflated = test::zlib_deflate(text);
  std::string flipped_stored = text;
  // Stored data has no framing that a flipped bit could break, so only the checksum can catch it.
  flipped_stored[text.size() / 2] ^= 0x10;
  struct Case {
    const char* what;
    RawEntry entry;
    std::string message;
  };
  // Damaged deflate data and a stream that is cut short or has no final block share one message.
  // Bad stored bytes and a wrong CRC, whether in the header or after the data, share a second
  // message. A declared size of 100 read under refuse gives a third, for both deflated and stored
  // data.
  const std::vector<Case> cases = {
      {"a flipped bit in deflated data",
       entry("p.xml", text, true, false, false, with_invalid_block(deflated)),
       "ZIP条目数据损坏，无法解压（p.xml）"},
      {"a flipped bit in stored data", entry("p.xml", text, false, false, false, flipped_stored),
       "ZIP条目校验和错误（p.xml）"},
      {"a wrong checksum", entry("p.xml", text, true, false, false, std::nullopt, std::nullopt, 0xDEADBEEF),
       "ZIP条目校验和错误（p.xml）"},
      {"a wrong checksum after the data",
       entry("p.xml", text, true, true, false, std::nullopt, std::nullopt, 1), "ZIP条目校验和错误（p.xml）"},
      {"deflated data cut short",
       entry("p.xml", text, true, false, false, deflated.substr(0, deflated.size() / 2)),
       "ZIP条目数据损坏，无法解压（p.xml）"},
      {"a stream without its final block",
       entry("p.xml", text, true, false, false, test::zlib_deflate(text, false)),
       "ZIP条目数据损坏，无法解压（p.xml）"},
      {"inflating past the declared size", entry("p.xml", text, true, false, false, std::nullopt, 100),
       "ZIP条目“p.xml”解压后超过声明的大小"},
      {"stored bytes past the declared size", entry("p.xml", text, false, false, true, std::nullopt, 100),
       "ZIP条目“p.xml”解压后超过声明的大小"},
  };
  for (const auto& c : cases) {
    Archive a(test::build_zip({c.entry}));
    ASSERT_NE(a.z, nullptr) << c.what;
    auto got = read_whole(a.z, 0, ZipEntryReader::Overrun::refuse);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error(), c.message) << c.what;
  }
  // A caller that bounds entries itself reads past the declared size; the checksum still holds.
  Archive liar(test::build_zip({entry("p.xml", text, true, false, false, std::nullopt, 100)}));
  // With allow the whole text comes back despite the declared 100 bytes, and the correct CRC is
  // still checked at the end.
  auto all = read_whole(liar.z, 0, ZipEntryReader::Overrun::allow);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all->size(), text.size());
}

TEST(ZipEntryReader, StreamsLongerThanFourGibibytes) {
  // Byte-aligned blocks of 64 MiB, each a 32,000-byte random pattern repeated (so nearly all of it is
  // back-references 32,000 bytes long), after a short block that puts the 4 GiB mark inside a block:
  // 4.4 GiB inflated from 50 MB, past the library's 32-bit counters.
  const std::string pattern = random_bytes(32000, 9);
  std::string plain;
  while (plain.size() < (size_t{64} << 20)) plain += pattern;
  plain.resize(size_t{64} << 20);
  // The 16000-byte lead puts the 4 GiB mark at 2^32 − 16000 = 4294951296 bytes, about 63.9998
  // blocks, so the mark falls inside the 64th block.
  const std::string lead = pattern.substr(0, 16000);
  // Deflated once and reused 66 times; it is not final, so the copies can follow one another in a
  // single stream.
  const std::string block = test::zlib_deflate(plain, false);
  const uint32_t block_crc = test::zlib_crc32(plain);
  std::string stream = test::zlib_deflate(lead, false);
  uint32_t crc = test::zlib_crc32(lead);
  uint64_t size = lead.size();
  // 16000 + 66 × 67108864 = 4429201024 bytes in all. The CRC is joined block by block, so the
  // whole data never has to be held.
  for (int i = 0; i < 66; ++i) {
    stream += block;
    crc = test::zlib_crc32_combine(crc, block_crc, plain.size());
    size += plain.size();
  }
  // An empty final block ends the stream.
  stream += test::zlib_deflate("", true);
  // Since data is empty, the stored bytes, size and CRC are all supplied; zip64 is set because the
  // size is above 32 bits.
  Archive a(test::build_zip({entry("big.xml", "", true, false, true, stream, size, crc)}));
  ASSERT_NE(a.z, nullptr);
  auto r = ZipEntryReader::open(a.z, 0);
  ASSERT_TRUE(r.ok()) << r.error();
  std::string buf(size_t{4} << 20, '\0');
  uint64_t total = 0;
  for (;;) {
    auto n = r->read(buf.data(), buf.size());
    ASSERT_TRUE(n.ok()) << n.error() << " after " << total << " bytes";
    if (*n == 0) break;
    // Counted in 64 bits because the total passes 2^32.
    total += *n;
  }
  // The checksum of all 4.4 GiB held (else the last read failed).
  EXPECT_EQ(total, size);
}

}  // namespace
}  // namespace qd::platform
