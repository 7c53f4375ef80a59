// Reading whole .docx packages: blocks, order, warnings, limits, the package bytes and cancellation.
#include <gtest/gtest.h>

#include <thread>

#include "docx_fixture.h"
#include "platform/sha256.h"
#include "word_compare/internal/docx_package.h"
#include "word_compare/word_compare.h"

namespace qd::word_compare {
namespace {

using records::Block;
using records::WordCell;
using testing::build_zip;
using testing::document_xml;
using testing::paragraph;
using testing::paragraphs;
using testing::TempDir;
using testing::ZipEntry;

// Warning texts are compared verbatim with Document::warnings. Every test here that checks a
// successful read's warnings expects kStanding. The asserted order is set per test: in the first
// block test kDrawing and kRevision come before kStanding.
constexpr const char* kStanding = "格式样式、完整分页、复杂对象属性未比较；本结果不表示完整 Word 文档一致";
constexpr const char* kResource = "资源按包内路径比较；重命名不等同于对象新增，嵌入文件内部未比较";
// Expected when the body holds a w:drawing, as in the first block test; kRevision goes with
// w:del/w:ins in the same body.
constexpr const char* kDrawing = "图片/形状仅比较包内资源，位置、裁剪及尺寸未比较";
constexpr const char* kRevision = "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较";

// A file written under `name` that word_read must refuse with `message`.
struct Refusal {
  // Label streamed with a failed expectation so the failing case can be told apart.
  const char* what;
  // File name inside the temp folder. The extension alone decides the .doc refusal, since old.doc
  // holds a valid package.
  std::string name;
  std::string bytes;
  std::string message;
};

// Each test gets its own TempDir, made in the constructor and removed with all its files when the
// fixture is destroyed.
class WordRead : public ::testing::Test {
 protected:
  // Each case is written, read and deleted in turn, so at most one case file, some of them over 20
  // MB, sits on disk at a time.
  void expect_refusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
      std::string path = dir_.write(c.name, c.bytes);
      EXPECT_EQ(read_error(path), c.message) << c.what;
      std::filesystem::remove(path);
    }
  }
  // word_read_begin clears a pending cancel, as the cancellation test shows. Calling it on both
  // sides keeps a cancel left by one test from stopping another test's read.
  void SetUp() override { word_read_begin(); }
  void TearDown() override { word_read_begin(); }

  // With the default name every call truncates and rewrites doc.docx, so a path returned earlier
  // now holds the newest package.
  std::string write_docx(const std::vector<ZipEntry>& entries, const std::string& name = "doc.docx") {
    return dir_.write(name, build_zip(entries));
  }
  // Success maps to a sentinel text that no expected message equals. A read that should have
  // failed then shows as a plain string mismatch.
  std::string read_error(const std::string& path) {
    auto r = word_read(path);
    return r.ok() ? "(read succeeded)" : r.error();
  }

  TempDir dir_;
};

// Ids in the order word_read listed the blocks, so order and naming are compared together.
std::vector<std::string> block_ids(const records::Document& doc) {
  std::vector<std::string> ids;
  for (const Block& b : doc.blocks) ids.push_back(b.id);
  return ids;
}

TEST(Utf8Check, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The \xFF\xFE<\0 literal ends at its \0 when it becomes a std::string, so three bytes are
  // checked and 0xFF alone makes them invalid. The first long-run literal is split after \xAD
  // because a following 'a' would otherwise continue the hex escape. The eight- and sixteen-byte
  // ASCII runs put a valid character or an invalid sequence just inside or past an eight-byte
  // stretch.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"中文 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false},          // overlong slash
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE4\xB8", false},          // cut short
      {"\x80", false},              // lone continuation byte
      {"\xFF\xFE<\0", false},       // UTF-16 byte-order mark
      {"abcdefgh\xE4\xB8\xAD"
       "abcdefgh",
       true},                               // long ASCII runs around a character
      {"abcdefg\xE4\xB8\xAD", true},        // a character inside the first eight bytes
      {"abcdefghijklmnop\xC0\xAF", false},  // faults after long ASCII runs
      {"abcdefghijklmnop\x80", false},
  };
  // PrintToString prints the failing case's raw bytes in escaped form.
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

// header1.xml comes before document.xml in the archive, so it takes ordinal #1 and the body blocks
// run #2 to #5. The body blocks are still listed first. styles.xml is not XML yet causes no
// refusal, and the upper-case .DOCX extension is accepted.
TEST_F(WordRead, ReadsEveryKindOfBlockInItsOrder) {
  const std::string header = std::string("<w:hdr ") + testing::kWordNs + ">" + paragraph("页眉") + "</w:hdr>";
  const std::string body = document_xml(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>第一章</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"
      "<w:del w:id=\"1\"><w:r><w:delText>旧</w:delText></w:r></w:del>"
      "<w:ins w:id=\"2\"><w:r><w:t>新</w:t></w:r></w:ins>"
      "<w:r><w:drawing><wp:inline xmlns:wp=\"urn:wp\"/></w:drawing></w:r></w:p>"
      "<w:tbl><w:tr>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>B</w:t></w:r></w:p></w:tc>"
      "</w:tr><w:tr>"
      "<w:tc><w:p><w:r><w:t>C</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>D</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>"
      "</w:tr></w:tbl>"
      "<w:p><w:hyperlink r:id=\"rId5\"><w:r><w:t>链接</w:t></w:r></w:hyperlink></w:p>");
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"urn:rels\">"
      "<Relationship Id=\"rId1\" Type=\"urn:x/image\" Target=\"media/image1.png\"/>"
      "<Relationship Id=\"rId5\" Type=\"urn:x/hyperlink\" Target=\"https://example.com/?a=1&amp;b=2\" "
      "TargetMode=\"External\"/></Relationships>";
  // Eight stored bytes, matching the 8 字节 count in the resource text.
  const std::string image = "\x89PNG\r\n\x1a\n";
  std::string path = write_docx({{"[Content_Types].xml", "<Types/>"},
                                 {"word/header1.xml", header},
                                 {"word/document.xml", body},
                                 {"word/_rels/document.xml.rels", rels},
                                 {"word/media/image1.png", image, true},
                                 {"word/styles.xml", "not even xml"}},
                                "Report.DOCX");
  auto doc = word_read(path);
  ASSERT_TRUE(doc.ok()) << doc.error();

  EXPECT_EQ(doc->path, path);
  // The fingerprint is the SHA-256 of the whole file as written.
  EXPECT_EQ(doc->fingerprint, platform::sha256_file(path).value());
  // Only the Heading1 paragraph has the fourth field set. In the second paragraph, w:tab becomes
  // \t, deleted text is dropped, inserted text is kept and the drawing adds no text. Table text
  // joins cells with ' | ' and rows with '\n', each cell written as text [横跨span;纵并role], and a
  // bare vMerge reads as continue. Only the hyperlink relationship rId5 yields a link block, keyed
  // by its Id with &amp; decoded; the image relationship gives none.
  const std::vector<Block> expected{
      {"word/document.xml#2", "paragraph", "第一章", true, {}},
      {"word/document.xml#3", "paragraph", "a\tb新", false, {}},
      {"word/document.xml#4",
       "table",
       "A [横跨2;纵并] | B [横跨1;纵并restart]\nC [横跨1;纵并] | D [横跨1;纵并] |  [横跨1;纵并continue]",
       false,
       {{{"A", 2, ""}, {"B", 1, "restart"}}, {{"C", 1, ""}, {"D", 1, ""}, {"", 1, "continue"}}}},
      {"word/document.xml#5", "paragraph", "链接", false, {}},
      {"word/_rels/document.xml.rels#rId5", "link", "https://example.com/?a=1&b=2", false, {}},
      {"word/header1.xml#1", "paragraph", "页眉", false, {}},
      {"word/media/image1.png",
       "resource",
       "word/media/image1.png\n8 字节\nSHA256 " + platform::sha256_hex(image),
       false,
       {}},
  };
  EXPECT_EQ(doc->blocks, expected);
  // The drawing and revision warnings come from the body's w:drawing and w:del/w:ins; the resource
  // warning comes from the media entry.
  EXPECT_EQ(doc->warnings, (std::vector<std::string>{kDrawing, kRevision, kStanding, kResource}));
}

TEST_F(WordRead, ParagraphTextIsTheFinalViewOfItsRuns) {
  struct Case {
    const char* what;
    std::string paragraph;
    std::string text;
  };
  // Tab stop definitions in w:pPr add no characters, and w:br and w:cr both give \n. A field shows
  // only the text after its separate mark, never its instrText. w:moveFrom is dropped and w:moveTo
  // kept. w:sym and text lying directly in w:p give nothing. The five predefined entities and
  // numeric references decode, while CDATA content is lost.
  const std::vector<Case> cases{
      {"tab stops are no tab characters",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"4153\"/><w:tab w:val=\"right\" w:pos=\"8306\"/>"
       "</w:tabs></w:pPr><w:r><w:t>左</w:t><w:tab/><w:t>右</w:t></w:r></w:p>",
       "左\t右"},
      {"breaks", "<w:p><w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:t>c</w:t></w:r></w:p>", "a\nb\nc"},
      {"field shows its cached result",
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>3</w:t></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
       "3"},
      {"moved text",
       "<w:p><w:moveFrom><w:r><w:t>old</w:t></w:r></w:moveFrom><w:moveTo><w:r><w:t>new</w:t></w:r></"
       "w:moveTo></w:p>",
       "new"},
      {"symbol and own character data",
       "<w:p>stray<w:r><w:t>x</w:t><w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/></w:r></w:p>", "x"},
      {"references resolved, cdata lost",
       "<w:p><w:r><w:t>&lt;&#x41;&#66;&amp;&quot;&apos;&gt;<![CDATA[lost]]></w:t></w:r></w:p>", "<AB&\"'>"},
  };
  for (const Case& c : cases) {
    auto doc = word_read(write_docx({{"word/document.xml", document_xml(c.paragraph)}}));
    ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.error();
    ASSERT_EQ(doc->blocks.size(), 1u) << c.what;
    EXPECT_EQ(doc->blocks[0], (Block{"word/document.xml#1", "paragraph", c.text, false, {}})) << c.what;
  }
}

TEST_F(WordRead, CellSpansAndVerticalMergeRoles) {
  struct Case {
    std::string properties;
    size_t span;
    std::string vertical;
  };
  // An absent gridSpan, or an absent or empty val, gives 1. Digits with an optional leading '+'
  // are taken, and 0 stays 0. A lone '+', a '-' sign, leading or trailing junk and a value too
  // large to fit all fall back to 1. Of two gridSpans the first wins. vMerge keeps restart or
  // continue, reads a missing val as continue and an empty val as empty.
  const std::vector<Case> cases{
      {"", 1, ""},
      {"<w:gridSpan w:val=\"3\"/>", 3, ""},
      {"<w:gridSpan w:val=\"+2\"/>", 2, ""},
      {"<w:gridSpan w:val=\"0\"/>", 0, ""},
      {"<w:gridSpan/>", 1, ""},
      {"<w:gridSpan w:val=\"\"/>", 1, ""},
      {"<w:gridSpan w:val=\"+\"/>", 1, ""},
      {"<w:gridSpan w:val=\"-1\"/>", 1, ""},
      {"<w:gridSpan w:val=\"2x\"/>", 1, ""},
      {"<w:gridSpan w:val=\" 2\"/>", 1, ""},
      {"<w:gridSpan w:val=\"99999999999999999999999\"/>", 1, ""},
      {"<w:gridSpan w:val=\"4\"/><w:gridSpan w:val=\"5\"/>", 4, ""},
      {"<w:vMerge w:val=\"restart\"/>", 1, "restart"},
      {"<w:vMerge w:val=\"continue\"/>", 1, "continue"},
      {"<w:vMerge/>", 1, "continue"},
      {"<w:vMerge w:val=\"\"/>", 1, ""},
      {"<w:gridSpan w:val=\"2\"/><w:vMerge/>", 2, "continue"},
  };
  // The row and its expected text are built in one pass, so the i-th cell, its expected WordCell
  // and its piece of text line up. For example, case 1 gives 'c1 [横跨3;纵并]'.
  std::string row, text;
  std::vector<WordCell> cells;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string word = "c" + std::to_string(i);
    row += "<w:tc><w:tcPr>" + cases[i].properties + "</w:tcPr>" + paragraph(word) + "</w:tc>";
    cells.push_back({word, cases[i].span, cases[i].vertical});
    text += (i ? " | " : "") + word + " [横跨" + std::to_string(cases[i].span) + ";纵并" + cases[i].vertical +
            "]";
  }
  auto doc =
      word_read(write_docx({{"word/document.xml", document_xml("<w:tbl><w:tr>" + row + "</w:tr></w:tbl>")}}));
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_EQ(doc->blocks.size(), 1u);
  ASSERT_EQ(doc->blocks[0].rows.size(), 1u);
  // at() throws instead of reading past the end if fewer cells came back.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(doc->blocks[0].rows[0].at(i), cells[i]) << cases[i].properties;
  EXPECT_EQ(doc->blocks[0].text, text);
}

// Ten body paragraphs and two header paragraphs. Ordinals follow archive order across parts, while
// the body's blocks are listed first either way. Body first gives body #1..#10 and header #11,
// #12; header first gives header #1, #2 and body #3..#12.
TEST_F(WordRead, OrdinalsFollowArchiveOrderAndBodyComesFirst) {
  const std::string header = std::string("<w:hdr ") + testing::kWordNs + ">" + paragraphs(2) + "</w:hdr>";
  struct Case {
    bool header_first;
    std::vector<std::string> ids;
  };
  std::vector<std::string> body_first_ids, header_first_ids;
  for (int i = 1; i <= 10; ++i) body_first_ids.push_back("word/document.xml#" + std::to_string(i));
  body_first_ids.insert(body_first_ids.end(), {"word/header1.xml#11", "word/header1.xml#12"});
  for (int i = 3; i <= 12; ++i) header_first_ids.push_back("word/document.xml#" + std::to_string(i));
  header_first_ids.insert(header_first_ids.end(), {"word/header1.xml#1", "word/header1.xml#2"});
  // A range-for over a braced list of two Case values, one per archive order.
  for (const Case& c : {Case{false, body_first_ids}, Case{true, header_first_ids}}) {
    ZipEntry body{"word/document.xml", document_xml(paragraphs(10))};
    ZipEntry head{"word/header1.xml", header};
    // Both iterations write doc.docx, so the second overwrites the first.
    std::string path = c.header_first ? write_docx({head, body}) : write_docx({body, head});
    auto doc = word_read(path);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(block_ids(*doc), c.ids) << "header first: " << c.header_first;
    // With no resources, drawings or revisions, only the standing warning remains.
    EXPECT_EQ(doc->warnings, (std::vector<std::string>{kStanding}));
  }
}

// Link blocks come from each part under word/_rels, not just the body's. Only a Type ending in
// '/hyperlink' counts, so '/hyperlinks' is skipped. A relationship with no Id or Target yields an
// id ending in '#' and empty text. An internal target such as '#bookmark' is kept as written.
TEST_F(WordRead, LinksOfEveryRelationshipPartAndOneResourceWarning) {
  auto rels = [](const std::string& targets) { return "<Relationships>" + targets + "</Relationships>"; };
  std::string path = write_docx({
      {"word/document.xml", document_xml("")},
      {"word/_rels/document.xml.rels",
       rels("<Relationship Id=\"rId1\" Type=\"a/hyperlink\" Target=\"#bookmark\"/>"
            "<Relationship Id=\"rId2\" Type=\"a/hyperlink\" Target=\"https://two\"/>"
            "<Relationship Id=\"rId3\" Type=\"a/hyperlinks\" Target=\"ignored\"/>")},
      {"word/_rels/header1.xml.rels", rels("<Relationship Type=\"a/hyperlink\"/>")},
      {"word/media/b.png", "bb", true},
      {"word/embeddings/a.bin", "a"},
      {"word/media/_rels/x.rels", "not xml: a resource"},
  });
  auto doc = word_read(path);
  ASSERT_TRUE(doc.ok()) << doc.error();
  // Here resources are listed in path order (a.bin, x.rels, b.png), not archive order. The .rels
  // file under media is a resource whose content is never parsed.
  EXPECT_EQ(block_ids(*doc), (std::vector<std::string>{
                                 "word/_rels/document.xml.rels#rId1", "word/_rels/document.xml.rels#rId2",
                                 "word/_rels/header1.xml.rels#", "word/embeddings/a.bin",
                                 "word/media/_rels/x.rels", "word/media/b.png"}));
  EXPECT_EQ(doc->blocks[0].text, "#bookmark");
  EXPECT_EQ(doc->blocks[2].text, "");
  EXPECT_EQ(doc->blocks[3].text, "word/embeddings/a.bin\n1 字节\nSHA256 " + platform::sha256_hex("a"));
  // Three resources and several links still give a single resource warning.
  EXPECT_EQ(doc->warnings, (std::vector<std::string>{kStanding, kResource}));
}

// Folder entries end in '/' and hold no data. None of them becomes a block or raises the resource
// warning.
TEST_F(WordRead, FolderEntriesAreNoResources) {
  // As "zip -r" writes a package: a folder entry before the files of each folder.
  std::string path = write_docx({
      {"word/", ""},
      {"word/document.xml", document_xml(testing::paragraph("x"))},
      {"word/media/", ""},
      {"word/embeddings/", ""},
      {"word/_rels/", ""},
  });
  auto doc = word_read(path);
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(block_ids(*doc), (std::vector<std::string>{"word/document.xml#1"}));
  EXPECT_EQ(doc->warnings, (std::vector<std::string>{kStanding}));
}

// Writes depth opening <e> tags, then inner, then depth closing tags. Depth 127 is read and depth
// 128 is refused.
std::string nested_elements(int depth, const std::string& inner) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<e>";
  xml += inner;
  for (int i = 0; i < depth; ++i) xml += "</e>";
  return xml;
}

// A zip whose entries are the given ones, with some declared sizes rewritten.
std::string zip_with_sizes(const std::vector<ZipEntry>& entries,
                           const std::vector<std::pair<std::string, uint32_t>>& sizes) {
  // Builds first, then patches both the local header and central directory size of each named
  // entry. patch_declared_size throws for an absent name, which aborts the test before any read.
  std::string zip = build_zip(entries);
  for (const auto& [name, size] : sizes) testing::patch_declared_size(zip, name, size);
  return zip;
}

TEST_F(WordRead, RefusesWithTheirMessages) {
  const std::string doc_ok = document_xml(paragraph("x"));
  // 20971520 spaces plus the tags is over 20 MiB (20 × 1024 × 1024) uncompressed but deflates to a
  // small archive. Only a part-size check, not the file-size check, can catch it.
  const std::string big_xml = "<a>" + std::string(20971520, ' ') + "</a>";  // inflates past one part
  std::vector<ZipEntry> many_entries{{"word/document.xml", doc_ok}};
  // One body plus 10000 empty stored entries makes 10001 entries, refused as too many.
  for (int i = 0; i < 10000; ++i) many_entries.push_back({"f" + std::to_string(i), "", true});
  std::vector<ZipEntry> lying_media{{"word/document.xml", doc_ok}};
  std::vector<std::pair<std::string, uint32_t>> lying_sizes;
  // Eleven 20,000,000-byte media entries, each under 20 MiB, together inflate to 220,000,000
  // bytes. Each declares only 10 bytes, so the declared sizes pass and only the inflated total
  // crosses 200 MB.
  for (int i = 0; i < 11; ++i) {
    lying_media.push_back({"word/media/m" + std::to_string(i) + ".bin", std::string(20000000, 'm')});
    lying_sizes.emplace_back(lying_media.back().name, 10);
  }
  std::vector<ZipEntry> declared_total{{"word/document.xml", doc_ok}};
  std::vector<std::pair<std::string, uint32_t>> declared_sizes;
  // Eleven one-byte stored entries each declare 20,000,000 bytes. That is 220,000,000 declared in
  // all with none over the part limit, so they are refused on the declared sum alone.
  for (int i = 0; i < 11; ++i) {
    declared_total.push_back({"custom/item" + std::to_string(i) + ".xml", "x", true});
    declared_sizes.emplace_back(declared_total.back().name, 20000000);
  }

  // old.doc holds a valid package and is refused on its extension. Random bytes and an empty file
  // share one message. A bare 22-byte end record opens as an archive with no entries and so has no
  // body. 20971521 bytes are refused by size before any zip check. &nbsp; is not a predefined XML
  // entity, and &#xD800; refers to a surrogate. customXml/item1.xml is refused on its declared
  // size although its content is never used. liar.docx declares 100 bytes for a part over 20 MiB.
  const std::vector<Refusal> cases{
      {"older format", "old.doc", build_zip({{"word/document.xml", doc_ok}}),
       "首版仅支持普通 .docx，请将旧 DOC 另存为 DOCX"},
      {"random bytes", "noise.docx", testing::random_bytes(4096, 7), "不是有效 DOCX，可能已加密或损坏"},
      {"empty file", "empty.docx", "", "不是有效 DOCX，可能已加密或损坏"},
      {"archive without entries", "hollow.docx", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       "未找到标准 Word 正文部件，当前不支持此文档布局"},
      {"one byte over the file limit", "big.docx", std::string(20971521, 'x'), "文件超过 20 MB"},
      {"too many entries", "many.docx", build_zip(many_entries), "包内文件过多"},
      {"doctype", "dtd.docx",
       build_zip(
           {{"word/document.xml", "<!DOCTYPE w:document>" + doc_ok.substr(doc_ok.find("<w:document"))}}),
       "部件 word/document.xml 无法读取：不支持包含 DTD 的文档"},
      {"html entity", "nbsp.docx", build_zip({{"word/document.xml", document_xml(paragraph("&nbsp;"))}}),
       "部件 word/document.xml 无法读取：不支持的 XML 实体"},
      {"surrogate reference", "sur.docx",
       build_zip({{"word/document.xml", document_xml(paragraph("&#xD800;"))}}),
       "部件 word/document.xml 无法读取：无效字符引用"},
      {"128 open elements", "deep.docx", build_zip({{"word/document.xml", nested_elements(128, "")}}),
       "部件 word/document.xml 无法读取：Word 嵌套过深"},
      {"declared part over 20 MiB, even when skipped", "part.docx",
       build_zip({{"word/document.xml", doc_ok}, {"customXml/item1.xml", big_xml}}), "单个部件过大"},
      {"part inflating past its declared size", "liar.docx",
       zip_with_sizes({{"word/document.xml", big_xml}}, {{"word/document.xml", 100}}), "部件超限"},
      {"parts inflating past the package total", "liars.docx", zip_with_sizes(lying_media, lying_sizes),
       "解压内容超过 200 MB"},
      {"declared sizes past the package total", "declared.docx",
       zip_with_sizes(declared_total, declared_sizes), "解压内容超过 200 MB"},
      {"no body part", "nobody.docx",
       build_zip({{"word/header1.xml", "<w:hdr/>"}, {"word/footer1.xml", "<w:ftr/>"}}),
       "未找到标准 Word 正文部件，当前不支持此文档布局"},
      {"utf-16 part", "utf16.docx",
       build_zip({{"word/document.xml", std::string("\xFF\xFE<\0a\0/\0>\0", 10)}}),
       "部件 word/document.xml 无法读取：XML 编码暂不支持，请另存为标准 DOCX"},
      {"10,001 paragraphs", "blocks.docx",
       build_zip({{"word/document.xml", document_xml(paragraphs(10001))}}), "内容超过 10000 块"},
      {"10,000 paragraphs and a resource", "blocks2.docx",
       build_zip({{"word/document.xml", document_xml(paragraphs(10000))}, {"word/media/a.png", "a"}}),
       "内容超过 10000 块"},
      {"stray end tag in a footer", "ftr.docx",
       build_zip({{"word/document.xml", doc_ok}, {"word/footer1.xml", "<w:ftr></w:ftr></w:ftr>"}}),
       "部件 word/footer1.xml 无法读取：XML 结构错误"},
      {"malformed header", "hdr.docx",
       build_zip({{"word/document.xml", doc_ok}, {"word/header2.xml", "<a><b></a>"}}),
       "部件 word/header2.xml 无法读取：标签不匹配（第 1 行，第 9 列）"},
      {"relationship part cut short", "rels.docx",
       build_zip(
           {{"word/document.xml", doc_ok}, {"word/_rels/document.xml.rels", "<Relationships><Relationship"}}),
       "部件 word/_rels/document.xml.rels 无法读取：XML 不完整"},
  };
  // 10000 paragraphs plus one resource are refused like 10001 paragraphs, so resource blocks count
  // toward the same block limit. Parse errors name the part, and a tag mismatch reports its line
  // and column.
  expect_refusals(cases);
  // A missing file must fail; its error text is not fixed.
  EXPECT_FALSE(read_error((dir_.path() / "missing.docx").string()).empty());
}

// Packages that break two rules at once answer the rule checked first.
TEST_F(WordRead, FirstBrokenRuleAnswers) {
  const std::string doc_ok = document_xml(paragraph("x"));
  // Closes w:hdr while w:p is still open. Its message, with line and column, is fixed once and
  // reused below.
  const ZipEntry bad_header{"word/header1.xml", "<w:hdr><w:p></w:hdr>"};
  const std::string bad_header_message = "部件 word/header1.xml 无法读取：标签不匹配（第 1 行，第 15 列）";
  // bad_header is the first entry and the count is 10001, yet the count refusal wins, so entries
  // are counted before any part is parsed.
  std::vector<ZipEntry> many_entries{bad_header, {"word/document.xml", doc_ok}};
  for (int i = 0; i < 9999; ++i) many_entries.push_back({"f" + std::to_string(i), "", true});
  // The .doc extension is checked before the file size, and the declared total before any single
  // part's size. After those, entries answer in archive order: a faulty header before an oversized
  // entry gives the parse error, and the reverse gives the part-size error. The body's block count
  // fails before a later faulty header is reached. A faulty or undecodable part answers before the
  // missing body is noticed.
  const std::vector<Refusal> cases{
      {"older format over the size limit", "big.doc", std::string(20971521, 'x'),
       "首版仅支持普通 .docx，请将旧 DOC 另存为 DOCX"},
      {"entry count before any entry", "many.docx", build_zip(many_entries), "包内文件过多"},
      {"package total before the part limit", "total.docx",
       zip_with_sizes({{"word/document.xml", doc_ok}, {"custom.xml", "x", true}},
                      {{"custom.xml", 300000000}}),
       "解压内容超过 200 MB"},
      {"an oversized entry after a faulty part", "late.docx",
       zip_with_sizes({{"word/document.xml", doc_ok}, bad_header, {"custom.xml", "x", true}},
                      {{"custom.xml", 30000000}}),
       bad_header_message},
      {"an oversized entry before a faulty part", "early.docx",
       zip_with_sizes({{"custom.xml", "x", true}, {"word/document.xml", doc_ok}, bad_header},
                      {{"custom.xml", 30000000}}),
       "单个部件过大"},
      {"block count before a later faulty part", "blocks.docx",
       build_zip({{"word/document.xml", document_xml(paragraphs(10001))}, bad_header}), "内容超过 10000 块"},
      {"faulty part before the missing body", "nobody.docx",
       build_zip({bad_header, {"word/footer1.xml", "<w:ftr/>"}}), bad_header_message},
      {"non-text part before the missing body", "nobody2.docx",
       build_zip({{"word/footer1.xml", "\xFF\xFE<\0"}}),
       "部件 word/footer1.xml 无法读取：XML 编码暂不支持，请另存为标准 DOCX"},
  };
  expect_refusals(cases);
  // Resources are bytes, not text: no encoding check.
  auto doc = word_read(write_docx({{"word/document.xml", doc_ok}, {"word/media/a.bin", "\xFF\xFE\xC0"}}));
  // Resource bytes that are not valid UTF-8 are still read and hashed, and the resource is the
  // last block.
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->blocks.back().text,
            "word/media/a.bin\n3 字节\nSHA256 " + platform::sha256_hex("\xFF\xFE\xC0"));
}

// Entry data is checked like every package read: damaged deflate data and a wrong checksum are refused
// with the zip reader's text, also in a resource that is only hashed.
TEST_F(WordRead, DamagedEntryDataIsRefused) {
  // The media entry is stored, so its first data byte is the file's own first byte.
  const std::vector<ZipEntry> entries{{"word/document.xml", document_xml(paragraph("正文"))},
                                      {"word/media/a.bin", "stored bytes of a picture", true}};
  // Reads a little-endian 16-bit field at a byte offset.
  auto u16 = [](const std::string& z, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(z.data()) + at;
    return static_cast<size_t>(p[0] | p[1] << 8);
  };
  // Offset of an entry's data, from its local header (the archive starts with the first entry).
  auto data_at = [&](const std::string& z, const std::string& name) {
    // Starts at offset 0 and jumps between local header signatures until the name at offset 30
    // matches. Data begins after the 30-byte fixed header, the name (length at +26) and the extra
    // field (length at +28).
    size_t at = 0;
    while (z.compare(at + 30, name.size(), name) != 0) at = z.find("PK\x03\x04", at + 4);
    return at + 30 + u16(z, at + 26) + u16(z, at + 28);
  };
  std::string flipped = build_zip(entries);
  // In deflate, bit 0 of the first byte is BFINAL and bits 1–2 are BTYPE. OR-ing 0x06 sets BTYPE
  // to 11, the reserved type, so inflating fails.
  flipped[data_at(flipped, "word/document.xml")] |= 0x06;  // the first block's type made the reserved one
  std::string changed = build_zip(entries);
  // Stored data is read unchanged, so flipping one bit keeps the size and only the CRC-32
  // disagrees.
  changed[data_at(changed, "word/media/a.bin")] ^= 0x01;
  expect_refusals(
      {{"damaged deflate data", "flipped.docx", flipped, "ZIP条目数据损坏，无法解压（word/document.xml）"},
       {"a stored resource changed", "changed.docx", changed, "ZIP条目校验和错误（word/media/a.bin）"}});
}

TEST_F(WordRead, AcceptsValuesAtTheLimits) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    size_t blocks;
  };
  // The 127-level case puts an empty p and e inside the deepest level. An empty document.xml is
  // read as zero blocks rather than refused.
  const std::vector<Case> cases{
      {"127 open elements", {{"word/document.xml", nested_elements(127, "<p/><e/>")}}, 1},
      {"10,000 paragraphs", {{"word/document.xml", document_xml(paragraphs(10000))}}, 10000},
      {"empty body part", {{"word/document.xml", ""}}, 0},
  };
  for (const Case& c : cases) {
    auto doc = word_read(write_docx(c.entries));
    ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.error();
    EXPECT_EQ(doc->blocks.size(), c.blocks) << c.what;
  }
}

TEST_F(WordRead, FileOfExactlyTheLimitIsRead) {
  const std::vector<ZipEntry> base{{"word/document.xml", document_xml(paragraph("x"))}};
  auto with_media = [&](size_t n) {
    std::vector<ZipEntry> e = base;
    e.push_back({"word/media/fill.bin", testing::random_bytes(n, 3), true});
    return build_zip(e);
  };
  // The fill is stored, so each byte of n adds exactly one archive byte. overhead is the archive
  // with an empty fill, and n = 20971520 − overhead makes the file exactly 20971520 bytes, one
  // under the refused 20971521.
  size_t overhead = with_media(0).size();
  std::string zip = with_media(20971520 - overhead);
  ASSERT_EQ(zip.size(), 20971520u);
  auto doc = word_read(dir_.write("exact.docx", zip));
  ASSERT_TRUE(doc.ok()) << doc.error();
  ASSERT_EQ(doc->blocks.size(), 2u);
  EXPECT_EQ(doc->blocks[1].id, "word/media/fill.bin");
  // sha256_hex of the in-memory archive equals the hash of the file written from it.
  EXPECT_EQ(doc->fingerprint, platform::sha256_hex(zip));
}

TEST_F(WordRead, PackageBytesOnlyWhileTheFingerprintHolds) {
  std::string zip = build_zip({{"word/document.xml", document_xml(paragraph("x"))}});
  std::string path = dir_.write("p.docx", zip);
  auto doc = word_read(path);
  ASSERT_TRUE(doc.ok()) << doc.error();

  auto bytes = word_package(path, doc->fingerprint);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // word_package returns the bytes as decimal numbers, comma-separated inside brackets.
  std::string expected = "[";
  for (size_t i = 0; i < zip.size(); ++i) {
    if (i) expected += ',';
    expected += std::to_string(static_cast<unsigned char>(zip[i]));
  }
  expected += ']';
  EXPECT_EQ(bytes->text, expected);
  // 80,75,3,4 are the bytes 'P', 'K', 3, 4 of the first local header signature.
  EXPECT_EQ(bytes->text.substr(0, 10), "[80,75,3,4");

  // One appended byte changes the file's hash, so the stored fingerprint no longer matches.
  dir_.write("p.docx", zip + " ");
  auto stale = word_package(path, doc->fingerprint);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "源文件已变化，请重新打开后预览");

  // No extension or zip check here, only the size and the fingerprint.
  std::string empty = dir_.write("empty.bin", "");
  // Zero bytes are accepted once the fingerprint matches.
  auto none = word_package(empty, platform::sha256_hex(""));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->text, "[]");

  std::string big = dir_.write("big.docx", std::string(20971521, 'x'));
  // Refused on size even with a matching fingerprint; this message differs in spacing from
  // word_read's size message.
  auto too_big = word_package(big, platform::sha256_hex(std::string(20971521, 'x')));
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "文件超过20MB");
  EXPECT_FALSE(word_package((dir_.path() / "missing.docx").string(), doc->fingerprint).ok());
}

TEST_F(WordRead, CancelStopsARunningReadAndTheNextReadSucceeds) {
  // 9000 body paragraphs and an 8,000,000-space header give the read a lot to work through. The
  // header adds no blocks.
  std::string path = write_docx({{"word/document.xml", document_xml(paragraphs(9000))},
                                 {"word/header1.xml", "<w:hdr>" + std::string(8000000, ' ') + "</w:hdr>"}});
  // As the dispatcher does: the flag is cleared before the read is handed to a worker.
  word_read_begin();
  std::atomic<bool> done{false};
  // Starts as an error, so a reader that never assigns still fails ok().
  Result<records::Document> result = err("not run");
  std::thread reader([&] {
    result = word_read(path);
    done = true;
  });
  // Cancel is issued on every spin until the reader reports done, rather than once at a guessed
  // moment.
  while (!done) {
    word_cancel();
    std::this_thread::yield();
  }
  // join orders the reader's write of result before the checks.
  reader.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "已取消读取");

  // A cancel while nothing runs is cleared by the next read's start.
  word_cancel();
  // Clears the stray cancel issued just above before the next read starts.
  word_read_begin();
  auto next = word_read(path);
  ASSERT_TRUE(next.ok()) << next.error();
  // Only the body paragraphs count; the header part holds no paragraphs.
  EXPECT_EQ(next->blocks.size(), 9000u);
}

}  // namespace
}  // namespace qd::word_compare
