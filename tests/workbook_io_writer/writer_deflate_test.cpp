/*
 * Checks that DeflateSpool turns appended text blocks, compressed with help from a DeflatePool,
 * into one raw deflate stream in append order, with the size and CRC of everything appended. The
 * result is read back two ways: line by line through InflateLineReader over the spool's
 * descriptor, and through zlib after framing it with deflate_piece output. The crc_concat check
 * confirms that the separate CRCs join into the CRC of the whole text.
 */
#include "workbook_io/writer_deflate.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/xlsx_fixture.h"

namespace qd::workbook_io::writer {
namespace {

// Lines of varied length; some blocks end inside a line, one block is larger than the read size.
std::vector<std::string> sample_blocks() {
  std::vector<std::string> blocks;
  std::string block;
  for (int i = 0; i < 40000; ++i) {
    block += "<row r=\"" + std::to_string(i + 1) + "\">" + std::string(static_cast<size_t>(i % 300), 'x') +
             "行</row>\n";
    // A block ends after every 7000 rows; row lengths vary from 0 to 299 x's plus one multibyte
    // character.
    if (i % 7000 == 6999) blocks.push_back(std::move(block)), block.clear();
  }
  blocks.push_back(std::move(block));
  // 3 << 20 is 3 MiB, a single line that spans several reads.
  blocks.push_back(std::string(3 << 20, 'y') + "\n");  // one long line over several reads
  blocks.push_back("");
  blocks.push_back("tail without newline at the end of a block, ");
  // Together with the block before it, this forms one line split across two blocks.
  blocks.push_back("continued\n");
  return blocks;
}

std::string read_all(int fd, uint64_t size) {
  std::string bytes(size, '\0');
  // pread reads from offset 0 regardless of the descriptor's current position; a short read fails
  // the expectation.
  EXPECT_EQ(::pread(fd, bytes.data(), size, 0), static_cast<ssize_t>(size));
  return bytes;
}

// Inflates a whole raw deflate stream; `finished` tells whether it ended with a final block.
std::string inflate_raw(const std::string& deflated, size_t room, bool& finished) {
  z_stream z{};
  // Negative window bits select raw deflate with no zlib or gzip header.
  inflateInit2(&z, -15);
  // A single Z_FINISH call needs room for all output, so the buffer gets 1024 spare bytes beyond
  // the expected size.
  std::string out(room + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END is returned only after a block marked final, so a stream missing its last block
  // reports false.
  finished = inflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(DeflateSpool, BlocksDeflatedOnThreadsFormOneStreamInOrder) {
  test::TempDir dir;
  auto file = platform::ScratchFile::create(dir.path(), "spool", ".bin");
  ASSERT_TRUE(file.ok());
  DeflatePool pool;
  DeflateSpool spool(pool, std::move(file).value());
  std::string plain;
  for (std::string block : sample_blocks()) {
    plain += block;
    ASSERT_TRUE(spool.append(block));
    // append empties the block it is given, as this expectation checks.
    EXPECT_TRUE(block.empty());
  }
  ASSERT_TRUE(spool.finish());
  EXPECT_EQ(spool.plain_size(), plain.size());
  EXPECT_EQ(spool.crc(), crc_of(plain));
  EXPECT_LT(spool.deflated_size(), plain.size() / 4);

  // Line by line, as the merge of late cells reads it.
  InflateLineReader reader(spool.fd(), spool.deflated_size());
  std::string back;
  std::string_view line;
  while (true) {
    auto more = reader.next(line);
    ASSERT_TRUE(more.ok()) << more.error();
    // Lines arrive without their newline; since the plain text ends in one, adding a newline after
    // each line rebuilds it exactly.
    if (!*more) break;
    back.append(line).push_back('\n');
  }
  EXPECT_TRUE(back == plain);

  // Framed by a deflated head and a final tail, the spool is one complete stream.
  const std::string head = "<?xml?><sheetData>", tail = "</sheetData></worksheet>";
  std::string whole =
      *deflate_piece(head, false) + read_all(spool.fd(), spool.deflated_size()) + *deflate_piece(tail, true);
  bool finished = false;
  std::string inflated = inflate_raw(whole, head.size() + plain.size() + tail.size(), finished);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(inflated == head + plain + tail);
  // crc_concat joins two CRCs given the length of the second part: head+spool first, then the
  // tail.
  EXPECT_EQ(crc_concat(crc_concat(crc_of(head), spool.crc(), spool.plain_size()), crc_of(tail), tail.size()),
            crc_of(head + plain + tail));
}

// An empty append produces no deflated bytes, the reader reports the end at once, and two empty
// pieces (non-final, then final) still form a complete stream.
TEST(DeflateSpool, EmptySpoolAndEmptyPieces) {
  test::TempDir dir;
  DeflatePool pool;
  DeflateSpool spool(pool, std::move(platform::ScratchFile::create(dir.path(), "e", ".bin")).value());
  std::string nothing;
  ASSERT_TRUE(spool.append(nothing));
  ASSERT_TRUE(spool.finish());
  EXPECT_EQ(spool.plain_size(), 0u);
  EXPECT_EQ(spool.deflated_size(), 0u);
  InflateLineReader reader(spool.fd(), 0);
  std::string_view line;
  auto more = reader.next(line);
  ASSERT_TRUE(more.ok());
  EXPECT_FALSE(*more);
  bool finished = false;
  EXPECT_EQ(inflate_raw(*deflate_piece("", false) + *deflate_piece("", true), 0, finished), "");
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace qd::workbook_io::writer
