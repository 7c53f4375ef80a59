/*
 * Checks the package writer that builds a new xlsx archive from an existing one. Entries read with
 * read_raw_archive are copied byte for byte with copy_raw, one chosen entry is replaced through
 * add with its old raw entry passed along, and new entries are appended. finish writes the archive
 * with the base comment, and only then is the temporary output file published. The second test
 * feeds add_pieces a multi-megabyte text in uneven pieces, including an empty one, and reads the
 * result back through libzip with its consistency check on.
 */
#include "link_export/internal/package_writer.h"
#include "link_export/xml_tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "package_fixture.h"
#include "platform/files.h"
#include "support/xlsx_fixture.h"

namespace qd::link_export {
namespace {

using namespace test_support;

TEST(PackageWriter, CopiesEntriesRawAndRewritesOnlyTheGivenOne) {
  qd::test::TempDir dir;
  write_package(dir / "base.xlsx", formatted_base());
  // The base archive stays open as a raw descriptor because copy_raw reads entry bytes straight
  // from it; it is closed only after the writer's block has ended.
  const int base = ::open((dir / "base.xlsx").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(base, 0);
  auto raw = internal::read_raw_archive(base);
  ASSERT_TRUE(raw.ok()) << raw.error();
  const auto names = stored_entries(dir / "base.xlsx");
  // Entries are matched by index below, so the raw listing and the libzip listing must agree in
  // count and order for names[i] to describe raw->entries[i].
  ASSERT_EQ(names.size(), raw->entries.size());
  auto temp = platform::OutputFile::create(dir / "copy.xlsx", ".t-", ".xlsx");
  ASSERT_TRUE(temp.ok());
  const std::string replaced = "<worksheet/>";
  {
    // The block ends the writer's life before the base descriptor is closed and the temporary file
    // is published.
    auto w = internal::PackageWriter::create(temp->fd());
    ASSERT_TRUE(w.ok()) << w.error();
    for (size_t i = 0; i < raw->entries.size(); ++i) {
      if (names[i].name == "xl/worksheets/sheet1.xml") {
        // Passing the raw entry makes the replacement keep the old entry's name, mtime and
        // attributes, so the "ignored" name is not used; the checks below expect the original name
        // with new deflated contents.
        ASSERT_TRUE((*w)->add("ignored", replaced, &raw->entries[i]).ok());
      } else {
        auto r = (*w)->copy_raw(base, raw->entries[i]);
        ASSERT_TRUE(r.ok()) << r.error();
      }
    }
    // An entry with no raw entry behind it is new, and since it is added after every copy it must
    // come last in the listing.
    ASSERT_TRUE((*w)->add("xl/new.xml", "<new/>").ok());
    auto done = (*w)->finish(raw->comment);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  ::close(base);
  ASSERT_TRUE(temp->publish_new().ok());
  const auto copy = dir / "copy.xlsx";

  auto before = stored_entries(dir / "base.xlsx");
  auto after = stored_entries(copy);
  // Exactly one entry more: the replaced entry keeps its place and xl/new.xml follows the rest.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (size_t i = 0; i < before.size(); ++i) {
    const auto& b = before[i];
    const auto& a = after[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.mtime, b.mtime) << b.name;
    EXPECT_EQ(a.attributes, b.attributes) << b.name;
    if (b.name == "xl/worksheets/sheet1.xml") {
      EXPECT_EQ(a.method, ZIP_CM_DEFLATE);
      EXPECT_EQ(entry_text(copy, b.name), replaced);
      continue;
    }
    // Copied entries must match in method, checksum, both sizes and raw bytes, which shows they
    // were not recompressed.
    EXPECT_EQ(a.method, b.method) << b.name;
    EXPECT_EQ(a.crc, b.crc) << b.name;
    EXPECT_EQ(a.size, b.size) << b.name;
    EXPECT_EQ(a.comp_size, b.comp_size) << b.name;
    EXPECT_EQ(a.raw, b.raw) << b.name;
  }
  // The last base entry is stored rather than deflated, so raw copying is exercised on a stored
  // entry as well.
  EXPECT_EQ(before.back().name, "xl/media/image1.png");
  EXPECT_EQ(before.back().method, ZIP_CM_STORE);
  EXPECT_EQ(after.back().name, "xl/new.xml");
  EXPECT_EQ(entry_text(copy, "xl/new.xml"), "<new/>");
}

}  // namespace
}  // namespace qd::link_export

namespace qd::link_export {
namespace {

// A text of several deflate blocks given as many pieces of uneven sizes comes back whole; the reader
// checks the checksum as it inflates.
TEST(PackageWriter, DeflatesLargeTextsFromPieces) {
  qd::test::TempDir dir;
  std::vector<std::string> owned;
  std::string whole;
  // Row i carries i % 997 copies of one letter, so pieces range from bare tags up to 996 letters
  // plus tags; the loop stops once the whole passes 3 MiB plus 12345 bytes.
  for (size_t i = 0; whole.size() < (3u << 20) + 12345; ++i) {
    owned.push_back("<row r=\"" + std::to_string(i) + "\">" +
                    std::string(i % 997, static_cast<char>('a' + i % 26)) + "</row>");
    whole += owned.back();
  }
  // The views point into owned, which must stay alive until add_pieces has returned.
  std::vector<std::string_view> pieces(owned.begin(), owned.end());
  // An empty piece at position 10 must not disturb the text that comes back.
  pieces.insert(pieces.begin() + 10, std::string_view());
  auto temp = platform::OutputFile::create(dir / "copy.xlsx", ".t-", ".xlsx");
  ASSERT_TRUE(temp.ok());
  {
    auto w = internal::PackageWriter::create(temp->fd());
    ASSERT_TRUE(w.ok());
    ASSERT_TRUE((*w)->add_pieces("big.xml", pieces).ok());
    // An empty text must still give an entry that reads back as empty.
    ASSERT_TRUE((*w)->add("empty.xml", "").ok());
    ASSERT_TRUE((*w)->finish("").ok());
  }
  ASSERT_TRUE(temp->publish_new().ok());
  const auto copy = dir / "copy.xlsx";
  int error = 0;
  // ZIP_CHECKCONS makes libzip check the archive's consistency while opening, so a badly written
  // directory fails here.
  zip_t* z = zip_open(copy.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(z, nullptr);
  auto big = read_package_part(z, "big.xml");
  ASSERT_TRUE(big.ok()) << big.error();
  // Comparing with EXPECT_TRUE keeps a failure from printing megabytes of text.
  EXPECT_TRUE(*big == whole);
  auto empty = read_package_part(z, "empty.xml");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, "");
  zip_discard(z);
}

}  // namespace
}  // namespace qd::link_export
