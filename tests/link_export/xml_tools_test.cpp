/*
 * Checks the XML and package helpers: tag_local_name, xml_escape, apply_text_edits that splices
 * sorted replacements into a text, scan_xml_elements with xml_attribute, and
 * insert_before_closing_tag. It also checks the readers read_package_part and
 * read_large_package_part, which take a part out of a libzip archive. The size tests edit the
 * declared uncompressed sizes in a written archive's headers, making parts that claim more or less
 * than they hold.
 */
#include "link_export/xml_tools.h"
#include "link_export/internal/xml_events.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>

#include "support/xlsx_fixture.h"

namespace qd::link_export {
namespace {

TEST(TagLocalName, TakesThePartAfterTheLastColon) {
  EXPECT_EQ(tag_local_name("x:sheets"), "sheets");
  EXPECT_EQ(tag_local_name("sheets"), "sheets");
  EXPECT_EQ(tag_local_name("a:b:c"), "c");
  EXPECT_EQ(tag_local_name("x:"), "");
}

TEST(XmlEscape, EscapesTheFiveCharactersAmpersandFirst) {
  // The ampersand goes first so that the entities written for the other characters are not escaped
  // again; an entity already in the text is escaped once more, and non-ASCII text passes through.
  EXPECT_EQ(xml_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
  EXPECT_EQ(xml_escape("汇总"), "汇总");
}

TEST(ApplyTextEdits, SortsStablyAndRefusesOverlaps) {
  const std::string text = "0123456789";
  // Edits are text, begin and end: X replaces 567, and Y inserts at 8, which is allowed because it
  // only touches X's end.
  auto ok = apply_text_edits(text, {{"X", 5, 8}, {"Y", 8, 8}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, "01234XY89");
  // Edits are applied in position order, and inserts at the same place keep their given order, b
  // before c.
  auto order = apply_text_edits(text, {{"b", 5, 5}, {"a", 1, 1}, {"c", 5, 5}});
  ASSERT_TRUE(order.ok());
  EXPECT_EQ(*order, "0a1234bc56789");
  // An insert at 6 falls inside X's range of 5 to 8 and is refused.
  auto clash = apply_text_edits(text, {{"X", 5, 8}, {"Y", 6, 6}});
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error(), "工作表结构冲突，未导出");
  auto none = apply_text_edits(text, {});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, text);
}

TEST(ScanXmlElements, MatchesWholeLocalNamesAtAnyDepth) {
  const std::string text =
      "<x:workbook xmlns:x=\"m\" xmlns:r=\"rr\"><x:sheets><x:sheet name=\"A&amp;B\" r:id=\"rId1\"/>"
      "<group><sheet name=\"deep\"></sheet></group></x:sheets></x:workbook>";
  // The local name sheet matches under any prefix and at any depth, but sheets does not.
  // Attributes are unescaped and looked up by qualified name, and a missing one is ok with no
  // value.
  auto tags = scan_xml_elements(text, "sheet");
  ASSERT_TRUE(tags.ok()) << tags.error();
  ASSERT_EQ(tags->size(), 2u);
  EXPECT_EQ((*tags)[0].name, "x:sheet");
  EXPECT_EQ((*tags)[1].name, "sheet");
  auto name = xml_attribute((*tags)[0], "name");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->value_or("?"), "A&B");
  auto rid = xml_attribute((*tags)[0], "r:id");
  EXPECT_EQ(rid->value_or("?"), "rId1");
  auto id = xml_attribute((*tags)[0], "id");
  ASSERT_TRUE(id.ok());
  EXPECT_FALSE(id->has_value());

  // Mismatched tags fail with a message that mentions XML.
  auto bad = scan_xml_elements("<a><b></a>", "b");
  EXPECT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("XML"), std::string::npos);
}

struct InsertCase {
  const char* label;
  std::string text;
  std::string expected;
};

TEST(InsertBeforeClosingTag, LandsBeforeTheClosingTagOrExpandsAnEmptyElement) {
  const std::string bom = "\xEF\xBB\xBF";
  // The text goes before the end tag of the first sheets element; a self-closing one is opened and
  // closed under its own qualified name, keeping its attributes and space.
  const InsertCase cases[] = {
      {"plain", "<w><sheets><sheet/></sheets></w>", "<w><sheets><sheet/><F/></sheets></w>"},
      {"prefixed", "<x:w xmlns:x=\"m\"><x:sheets></x:sheets></x:w>",
       "<x:w xmlns:x=\"m\"><x:sheets><F/></x:sheets></x:w>"},
      {"self-closing", "<w><sheets/></w>", "<w><sheets><F/></sheets></w>"},
      {"self-closing with prefix and space", "<x:w xmlns:x=\"m\"><x:sheets a=\"1\" /></x:w>",
       "<x:w xmlns:x=\"m\"><x:sheets a=\"1\" ><F/></x:sheets></x:w>"},
      {"byte-order mark", bom + "<?xml version=\"1.0\"?>\n<w><sheets></sheets></w>",
       bom + "<?xml version=\"1.0\"?>\n<w><sheets><F/></sheets></w>"},
      {"start tag waits for its end tag", "<w><sheets><a/></sheets><sheets/></w>",
       "<w><sheets><a/><F/></sheets><sheets/></w>"},
  };
  for (const auto& c : cases) {
    auto got = insert_before_closing_tag(c.text, "sheets", "<F/>");
    ASSERT_TRUE(got.ok()) << c.label << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.label;
  }
  // A missing element gives the missing-node message, while broken XML gives some other error.
  auto missing = insert_before_closing_tag("<w><other/></w>", "sheets", "<F/>");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "工作簿缺少必要的 XML 节点");
  auto broken = insert_before_closing_tag("<w><sheets></w>", "sheets", "<F/>");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error(), "工作簿缺少必要的 XML 节点");
}

// Finds the 4-byte little-endian field at `offset` of every header with that signature.
void patch_headers(std::string& zip, uint32_t signature, size_t offset, uint32_t value) {
  char sig[4];
  std::memcpy(sig, &signature, 4);
  // Every match of the four signature bytes is taken as a header, so this assumes they occur only
  // at headers.
  for (size_t at = zip.find(std::string(sig, 4)); at != std::string::npos;
       at = zip.find(std::string(sig, 4), at + 4)) {
    std::memcpy(zip.data() + at + offset, &value, 4);
  }
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads the whole file as bytes.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Holds a read-only libzip handle; z stays null if opening fails, so tests check it before use,
// and zip_discard closes it without writing.
struct Archive {
  zip_t* z = nullptr;
  explicit Archive(const std::filesystem::path& p) {
    int e = 0;
    z = zip_open(p.c_str(), ZIP_RDONLY, &e);
  }
  ~Archive() {
    if (z) zip_discard(z);
  }
};

TEST(ReadPackagePart, ReadsUtf8PartsAndRefusesMissingOrInvalidOnes) {
  test::TempDir dir;
  // bad.xml holds a byte that is not valid UTF-8.
  test::write_xlsx(dir / "a.zip", {{"good.xml", "<a>汇总</a>"}, {"bad.xml", "<a>\xff</a>"}});
  Archive a(dir / "a.zip");
  ASSERT_NE(a.z, nullptr);
  auto good = read_package_part(a.z, "good.xml");
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(*good, "<a>汇总</a>");
  EXPECT_FALSE(read_package_part(a.z, "bad.xml").ok());
  // Names match case-sensitively, so GOOD.xml is not found.
  auto missing = read_package_part(a.z, "GOOD.xml");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

TEST(ReadPackagePart, DeclaredSizeIsTheBound) {
  test::TempDir dir;
  // A deflated entry of 4 MiB of one byte: small on disk, so the declared sizes can be edited.
  const std::string big(4u << 20, 'a');
  test::write_xlsx(dir / "z.zip", {{"p.xml", big}});
  const std::string original = slurp(dir / "z.zip");
  struct Case {
    const char* label;
    uint32_t declared;
    const char* message;  // null: any refusal other than the size message
  };
  // A declared size over 256 MiB gets the size message without the part being read; a size too
  // small or too large for the real 4 MiB fails in some other way.
  const Case cases[] = {
      {"declared above the cap", (256u << 20) + 1, "工作表 XML 过大，暂不支持保留样式导出"},
      {"inflates beyond its declared size", 1000, nullptr},
      {"shorter than declared", (4u << 20) + 10, nullptr},
  };
  for (const auto& c : cases) {
    std::string bytes = original;
    patch_headers(bytes, 0x04034b50, 22, c.declared);  // local header: uncompressed size
    patch_headers(bytes, 0x02014b50, 24, c.declared);  // central directory: uncompressed size
    spit(dir / "p.zip", bytes);
    Archive a(dir / "p.zip");
    ASSERT_NE(a.z, nullptr) << c.label;
    auto got = read_package_part(a.z, "p.xml");
    ASSERT_FALSE(got.ok()) << c.label;
    if (c.message)
      EXPECT_EQ(got.error(), c.message) << c.label;
    else
      EXPECT_NE(got.error(), "工作表 XML 过大，暂不支持保留样式导出") << c.label;
  }
}

TEST(ReadPackagePart, ExactlyTheCapIsRead) {
  test::TempDir dir;
  // A part exactly kPartLimit bytes long is read whole; one byte more gets the size message.
  const std::string cap(kPartLimit, ' ');
  test::write_xlsx(dir / "cap.zip", {{"cap.xml", cap}, {"over.xml", cap + " "}});
  Archive a(dir / "cap.zip");
  auto at_cap = read_package_part(a.z, "cap.xml");
  ASSERT_TRUE(at_cap.ok()) << at_cap.error();
  EXPECT_EQ(at_cap->size(), kPartLimit);
  auto over = read_package_part(a.z, "over.xml");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "工作表 XML 过大，暂不支持保留样式导出");
}

struct CountingEvents : internal::XmlEvents {
  size_t starts = 0;
  // Counts start tags and ignores their arguments.
  void on_start(std::string_view, const char**, size_t, size_t, bool) override { ++starts; }
  void on_end(std::string_view, size_t, size_t) override {}
};

// The base sheet's read: scanned while it arrives, and the reading's failure reported before the scan's.
TEST(ReadLargePackagePart, ScansWhileReadingAndReportsTheReadFirst) {
  test::TempDir dir;
  std::string many = "<r>";
  for (int i = 0; i < 1500000; ++i) many += "<a/>";  // 6 MB: several pieces arrive
  many += "</r>";
  test::write_xlsx(dir / "a.zip", {{"good.xml", many}, {"bad.xml", "<a>\xff</a>"}});
  Archive a(dir / "a.zip");
  ASSERT_NE(a.z, nullptr);
  // Makes a scan that runs the event parser over the text source and stores how many start tags it
  // saw.
  auto scan = [](size_t& count) {
    return [&count](internal::TextSource& text) -> Result<void> {
      CountingEvents events;
      QD_TRY(internal::run_xml_events(text, events));
      count = events.starts;
      return {};
    };
  };
  size_t count = 0;
  internal::LargeText text;
  auto good = read_large_package_part(a.z, "good.xml", text, scan(count));
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(std::string_view(text), many);
  // 1500000 a elements plus the root r.
  EXPECT_EQ(count, 1500001u);
  // The scan fails on the same bytes, but the reading's refusal is the one given.
  auto bad = read_large_package_part(a.z, "bad.xml", text, scan(count));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "XML 部件不是有效的 UTF-8 文本：bad.xml");
  // When the read succeeds, the scan's own failure comes back unchanged.
  auto refused = read_large_package_part(
      a.z, "good.xml", text, [](internal::TextSource&) -> Result<void> { return err("扫描失败"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "扫描失败");

  // Longer than it declares: refused while the scan sees only the bytes read.
  std::string bytes = slurp(dir / "a.zip");
  patch_headers(bytes, 0x04034b50, 22, 1000);
  patch_headers(bytes, 0x02014b50, 24, 1000);
  spit(dir / "p.zip", bytes);
  Archive p(dir / "p.zip");
  ASSERT_NE(p.z, nullptr);
  // A declared size of 1000 for a 6 MB part: the failure must come from the read, not from a scan
  // message.
  auto overlong = read_large_package_part(p.z, "good.xml", text, scan(count));
  ASSERT_FALSE(overlong.ok());
  EXPECT_NE(overlong.error(), "扫描失败");
}

}  // namespace
}  // namespace qd::link_export
