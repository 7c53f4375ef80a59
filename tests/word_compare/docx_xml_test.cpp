// The element tree builder, the text of elements, and the blocks and warnings of one part.
#include <gtest/gtest.h>

#include "docx_fixture.h"
#include "word_compare/internal/docx_xml.h"

namespace qd::word_compare {
namespace {

using records::Block;
using records::WordCell;
using testing::document_xml;

// Builds `depth` opening `<e>` tags, then `inner`, then as many closing tags, so nested(2, "x")
// gives "<e><e>x</e></e>"; the nesting tests use it to sit one element either side of the depth
// limit.
std::string nested(size_t depth, const std::string& inner = "") {
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += "<e>";
  out += inner;
  for (size_t i = 0; i < depth; ++i) out += "</e>";
  return out;
}

// A failed parse is recorded as a non-fatal expectation carrying the tokenizer's error text, and
// an empty node is returned so that the caller's later checks fail against an empty tree.
XmlNode parse(const std::string& xml) {
  auto tree = docx_xml_tokenizer(xml);
  EXPECT_TRUE(tree.ok()) << (tree.ok() ? "" : tree.error());
  return tree.ok() ? std::move(tree).value() : XmlNode{};
}

// The blocks and warnings gathered from one document part.
struct Collected {
  std::vector<Block> blocks;
  std::vector<std::string> warnings;
};

// Wraps `body` in the fixture's document part and seeds the block list with `before`, so new
// ordinals continue after those blocks. The warnings pass runs first and the block pass then
// appends to the same vector, so the warnings it finds come first.
Collected collect(const std::string& body, std::vector<Block> before = {}) {
  XmlNode root = parse(document_xml(body));
  Collected c;
  c.blocks = std::move(before);
  collect_docx_warnings(root, c.warnings);
  auto r = collect_docx_blocks(root, "word/document.xml", c.blocks, c.warnings);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return c;
}

// A prolog comment and a processing instruction add no nodes. Prefixes are dropped from element
// and attribute names, and the entity in the attribute value is resolved. CDATA text is left out
// of the element text.
TEST(DocxXmlTokenizer, BuildsTreeWithLocalNamesAttributesAndOwnText) {
  XmlNode root = parse(
      "<?xml version=\"1.0\"?><!-- note --><?pi data?>"
      "<w:doc xmlns:w=\"urn:w\" w:val=\"a&amp;b\"><w:t>x<w:b/>y</w:t><w:t><![CDATA[lost]]>z</w:t></w:doc>");
  // The tokenizer's own root is an unnamed container that holds the single document element.
  ASSERT_EQ(root.name, "");
  ASSERT_EQ(root.children.size(), 1u);
  const XmlNode& doc = root.children[0];
  EXPECT_EQ(doc.name, "doc");
  ASSERT_EQ(doc.attributes.size(), 2u);
  // The namespace declaration stays an ordinary attribute, under its local name "w".
  EXPECT_EQ(doc.attributes[0], (std::pair<std::string, std::string>{"w", "urn:w"}));
  EXPECT_EQ(doc.attributes[1], (std::pair<std::string, std::string>{"val", "a&b"}));
  ASSERT_EQ(doc.children.size(), 2u);
  // The own text of `<w:t>` joins the pieces on both sides of the child `<w:b/>`, so "x" and "y"
  // give "xy", and the child's place in the text is not marked.
  EXPECT_EQ(doc.children[0].text, "xy");
  ASSERT_EQ(doc.children[0].children.size(), 1u);
  EXPECT_EQ(doc.children[0].children[0].name, "b");
  // CDATA content is not part of the text.
  EXPECT_EQ(doc.children[1].text, "z");
}

// The hex and decimal references both give 'A'. U+4E2D becomes three UTF-8 bytes and U+1F600
// becomes four.
TEST(DocxXmlTokenizer, ResolvesPredefinedEntitiesAndCharacterReferences) {
  XmlNode root = parse("<a>&#x41;&#65;&amp;&lt;&gt;&quot;&apos;&#x4E2D;&#x1F600;</a>");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].text, "AA&<>\"'中\xF0\x9F\x98\x80");
}

// The byte-order mark is skipped, and line breaks inside tags count as whitespace.
TEST(DocxXmlTokenizer, EmptyElementsAfterByteOrderMarkAndLineBreaks) {
  XmlNode root =
      parse("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>\r\n<b\r\n x=\"1\"\r\n/><c\r\n></c\r\n></a>");
  ASSERT_EQ(root.children.size(), 1u);
  const XmlNode& a = root.children[0];
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].name, "b");
  EXPECT_EQ(attribute_value(a.children[0], "x"), "1");
  EXPECT_EQ(a.children[1].name, "c");
  // Only the break right after `<a>` is text of `a`, and its CR LF pair becomes a single "\n".
  EXPECT_EQ(a.text, "\n");
}

// Empty input is not an error; it gives a root with no children.
TEST(DocxXmlTokenizer, EmptyPartGivesEmptyTree) {
  XmlNode root = parse("");
  EXPECT_TRUE(root.children.empty());
}

// 127 wrappers around self-closing leaves parse, because empty-element tags never count toward the
// depth.
TEST(DocxXmlTokenizer, NestingLimitCountsOpenElementsOnly) {
  XmlNode deep = parse(nested(127, "<leaf/><leaf x=\"1\"/>"));
  const XmlNode* innermost = &deep;
  // at() throws if the tree has another shape, instead of reading past the end of the children.
  for (int i = 0; i < 127; ++i) innermost = &innermost->children.at(0);
  ASSERT_EQ(innermost->children.size(), 2u);
  EXPECT_EQ(innermost->children[0].name, "leaf");
  // A leaf written with an end tag is an open element at depth 128.
  auto too_deep = docx_xml_tokenizer(nested(127, "<leaf></leaf>"));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error(), "Word 嵌套过深");
}

// Large parts reach the reader in slices: tags, references and characters cut by a slice edge
// read as a whole.
TEST(DocxXmlTokenizer, ConstructsAcrossSliceEdgesReadWhole) {
  // The 6 subtracted from the pad is the length of "<a><p>", so the pad ends exactly `before`
  // bytes ahead of the edge. For example, with `before` = 2 and "&amp;", the bytes "&a" fall
  // before the edge and "mp;" after it. `before` runs from 0 to the piece's size, so every cut
  // point is tried, including the whole piece on either side.
  const size_t edge = 256 * 1024;
  struct Case {
    std::string piece;
    size_t children;   // elements the piece adds to its parent
    std::string text;  // text it adds
  };
  const Case cases[] = {
      {"<e/>", 1, ""}, {"<e x=\"1\"></e>", 1, ""}, {"&#x41;", 0, "A"}, {"&amp;", 0, "&"}, {"中文", 0, "中文"},
  };
  for (const Case& c : cases) {
    for (size_t before = 0; before <= c.piece.size(); ++before) {
      // The piece starts `before` bytes ahead of the edge.
      std::string pad(edge - before - 6, ' ');
      XmlNode root = parse("<a><p>" + pad + c.piece + "</p><q/></a>");
      ASSERT_EQ(root.children.size(), 1u) << c.piece << " " << before;
      const XmlNode& a = root.children[0];
      ASSERT_EQ(a.children.size(), 2u) << c.piece << " " << before;
      EXPECT_EQ(a.children[0].children.size(), c.children) << c.piece << " " << before;
      // The pad spaces stay in the text of `<p>`, followed by the piece's own text.
      EXPECT_EQ(a.children[0].text, pad + c.text) << c.piece << " " << before;
      // A sibling after the edge checks that reading goes on correctly once the piece is done.
      EXPECT_EQ(a.children[1].name, "q");
    }
  }
}

// Each case must fail with exactly the listed message. Entities other than the five predefined
// ones are refused in attributes too, and any DOCTYPE is refused whether or not it declares
// anything. "&#X41;" is read as a decimal reference and fails on the "X".
TEST(DocxXmlTokenizer, RefusesWithTheirMessages) {
  struct Case {
    const char* what;
    std::string xml;
    std::string message;
  };
  const Case cases[] = {
      {"128 open elements", nested(128), "Word 嵌套过深"},
      {"doctype without declarations", "<!DOCTYPE a><a/>", "不支持包含 DTD 的文档"},
      {"doctype with an entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "不支持包含 DTD 的文档"},
      {"html entity", "<a>&nbsp;</a>", "不支持的 XML 实体"},
      {"html entity in attribute", "<a b=\"&nbsp;\"/>", "不支持的 XML 实体"},
      {"surrogate", "<a>&#xD800;</a>", "无效字符引用"},
      {"beyond unicode", "<a>&#x110000;</a>", "无效字符引用"},
      {"capital X reads as decimal", "<a>&#X41;</a>", "无效字符引用"},
      {"no digits", "<a>&#;</a>", "无效字符引用"},
      {"bad decimal", "<a>&#12a;</a>", "无效字符引用"},
      {"unclosed element", "<a><b>text</b>", "XML 不完整"},
      {"cut inside a tag", "<a><b", "XML 不完整"},
      {"cut inside cdata", "<a><![CDATA[x", "XML 不完整"},
      {"end tag after an empty root", "<a/></a>", "XML 结构错误"},
      {"end tag before any element", "<?xml version=\"1.0\"?>\n</a>", "XML 结构错误"},
      {"second end tag of the root", "<a></a>\n<!-- x --></a>", "XML 结构错误"},
  };
  for (const Case& c : cases) {
    auto r = docx_xml_tokenizer(c.xml);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

// Errors from malformed markup that the tokenizer has no fixed message for must carry the reader's
// own wording. That text must not be one of the fixed messages, must not be empty, and must
// contain the position marker searched for below.
TEST(DocxXmlTokenizer, MalformedMarkupGivesTheReadersText) {
  const std::string known[] = {"Word 嵌套过深",     "XML 结构错误", "XML 不完整", "不支持包含 DTD 的文档",
                               "不支持的 XML 实体", "无效字符引用", "已取消读取"};
  // The inputs are a mismatched end tag, an unquoted attribute value, a bare '<' and two root
  // elements.
  for (const char* xml : {"<a></b>", "<a b=c/>", "<a><</a>", "<a/><b/>"}) {
    auto r = docx_xml_tokenizer(xml);
    ASSERT_FALSE(r.ok()) << xml;
    EXPECT_FALSE(r.error().empty()) << xml;
    EXPECT_EQ(std::find(std::begin(known), std::end(known), r.error()), std::end(known))
        << xml << ": " << r.error();
    EXPECT_NE(r.error().find("第 1 行"), std::string::npos) << r.error();
  }
}

TEST(DocxXmlTokenizer, StopsWhenCancelled) {
  // word_cancel_flag is global state that the tokenizer reads.
  word_cancel_flag.store(true);
  auto r = docx_xml_tokenizer("<a>text</a>");
  // The flag is cleared before any assertion, so a failing ASSERT cannot return early and leave
  // later tests cancelled.
  word_cancel_flag.store(false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "已取消读取");
  EXPECT_TRUE(docx_xml_tokenizer("<a>text</a>").ok());
}

// In the final text, `tab` becomes "\t" and `br` and `cr` become "\n". Content under `del` and
// `moveFrom` is dropped, while `ins` and `moveTo` are kept. A field's instrText is dropped but its
// cached "7" is kept. Text-box paragraphs inside `pict` are dropped, and so is the paragraph's own
// direct text.
TEST(DocxElementText, KeepsFinalTextOnly) {
  XmlNode root = parse(
      "<p><r><t>a</t><tab/><t>b</t><br/><t>c</t><cr/></r>"
      "<del><r><delText>gone</delText><t>gone</t></r></del>"
      "<ins><r><t>new</t></r></ins>"
      "<moveFrom><r><t>moved</t></r></moveFrom><moveTo><r><t>here</t></r></moveTo>"
      "<r><fldChar/><instrText>PAGE</instrText><t>7</t></r>"
      "<r><pict><txbxContent><p><r><t>box</t></r></p></txbxContent></pict></r>"
      "ignored own text</p>");
  EXPECT_EQ(docx_element_text(root), "a\tb\nc\nnewhere7");
}

// A style value counts as a heading when it contains "heading" in any case, when it is the Chinese
// style name shown, or when any outlineLvl is present. A pStyle with no value does not count.
// Block ids are the part path, '#', and a 1-based ordinal.
TEST(DocxBlocks, ParagraphsAndHeadings) {
  struct Case {
    std::string properties;
    bool heading;
  };
  const Case cases[] = {
      {"", false},
      {"<w:pStyle w:val=\"Heading1\"/>", true},
      {"<w:pStyle w:val=\"myHEADINGstyle\"/>", true},
      {"<w:pStyle w:val=\"标题 1\"/>", true},
      {"<w:pStyle w:val=\"Normal\"/>", false},
      {"<w:pStyle w:val=\"Normal\"/><w:outlineLvl w:val=\"0\"/>", true},
      {"<w:pStyle/>", false},
  };
  for (const Case& c : cases) {
    Collected got = collect("<w:p><w:pPr>" + c.properties + "</w:pPr><w:r><w:t>文字</w:t></w:r></w:p>");
    ASSERT_EQ(got.blocks.size(), 1u) << c.properties;
    EXPECT_EQ(got.blocks[0], (Block{"word/document.xml#1", "paragraph", "文字", c.heading, {}}))
        << c.properties;
    EXPECT_TRUE(got.warnings.empty());
  }
}

// Three earlier blocks make the first new ordinal 4. The empty `<w:p/>` still becomes block #4
// with empty text, and the paragraph inside the content control becomes #5. The deleted paragraph
// gives no block.
TEST(DocxBlocks, OrdinalsContinueAfterEarlierBlocksAndEmptyParagraphsCount) {
  std::vector<Block> before(3);
  Collected got = collect(
      "<w:p/><w:sdt><w:sdtContent><w:p><w:r><w:t>x</w:t></w:r></w:p></w:sdtContent></w:sdt>"
      "<w:del><w:p><w:r><w:t>deleted paragraph</w:t></w:r></w:p></w:del>",
      before);
  ASSERT_EQ(got.blocks.size(), 5u);
  EXPECT_EQ(got.blocks[3], (Block{"word/document.xml#4", "paragraph", "", false, {}}));
  EXPECT_EQ(got.blocks[4], (Block{"word/document.xml#5", "paragraph", "x", false, {}}));
}

// The list paragraph's text holds only its own runs; the text-box paragraph inside the drawing
// adds neither text nor a block. The warnings come in this order: drawing, text box, then list
// numbering.
TEST(DocxBlocks, ListParagraphAndTextBox) {
  Collected got = collect(
      "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr><w:r><w:t>项</w:t></w:r>"
      "<w:r><w:drawing><w:txbxContent><w:p><w:r><w:t>框内</w:t></w:r></w:p></w:txbxContent></w:drawing></"
      "w:r></w:p>");
  ASSERT_EQ(got.blocks.size(), 1u);
  EXPECT_EQ(got.blocks[0].text, "项");
  EXPECT_EQ(got.warnings, (std::vector<std::string>{"图片/形状仅比较包内资源，位置、裁剪及尺寸未比较",
                                                    "文本框未比较", "列表编号尚未还原；正文文字已比较"}));
}

// Wraps `properties` in a cell-properties element, followed by the cell content.
std::string cell(const std::string& properties, const std::string& content) {
  return "<w:tc><w:tcPr>" + properties + "</w:tcPr>" + content + "</w:tc>";
}

// The whole table becomes one block. A cell's paragraphs are joined with "\n", and a missing or
// non-numeric gridSpan counts as 1. A bare vMerge reads as "continue", "restart" is kept, and no
// vMerge gives "". The cell wrapped in a content control inside the row is not collected. In the
// table text, each cell is followed by its bracketed span and merge labels, cells are joined with
// " | ", and rows with "\n".
TEST(DocxBlocks, TableCellsSpansMergesAndText) {
  Collected got = collect(
      "<w:tbl><w:tblGrid/>"
      "<w:tr>" +
      cell("<w:gridSpan w:val=\"2\"/><w:vMerge/>", testing::paragraph("A") + testing::paragraph("a2")) +
      cell("<w:vMerge w:val=\"restart\"/>", testing::paragraph("B")) + "</w:tr><w:tr>" +
      cell("<w:gridSpan w:val=\"x\"/>", testing::paragraph("C")) + cell("", "") + "<w:sdt><w:sdtContent>" +
      cell("", testing::paragraph("hidden")) + "</w:sdtContent></w:sdt>" + "</w:tr></w:tbl>");
  ASSERT_EQ(got.blocks.size(), 1u);
  const Block& t = got.blocks[0];
  EXPECT_EQ(t.id, "word/document.xml#1");
  EXPECT_EQ(t.kind, "table");
  EXPECT_FALSE(t.heading);
  EXPECT_EQ(t.rows, (std::vector<std::vector<WordCell>>{
                        {{"A\na2", 2, "continue"}, {"B", 1, "restart"}},
                        {{"C", 1, ""}, {"", 1, ""}},
                    }));
  EXPECT_EQ(t.text, "A\na2 [横跨2;纵并continue] | B [横跨1;纵并restart]\nC [横跨1;纵并] |  [横跨1;纵并]");
  EXPECT_TRUE(got.warnings.empty());
}

// The inner table adds no text to the outer cell, only its single warning.
TEST(DocxBlocks, NestedTableWarnsAndStaysOutOfTheText) {
  std::string inner = "<w:tbl><w:tr>" + cell("", testing::paragraph("内")) + "</w:tr></w:tbl>";
  Collected got = collect("<w:tbl><w:tr>" + cell("", testing::paragraph("外") + inner) + "</w:tr></w:tbl>");
  ASSERT_EQ(got.blocks.size(), 1u);
  EXPECT_EQ(got.blocks[0].text, "外 [横跨1;纵并]");
  EXPECT_EQ(got.warnings, (std::vector<std::string>{"嵌套表格未完整比较"}));
}

// Starting at kMaxBlocks - 10, ten paragraphs reach the limit exactly and succeed. Starting one
// higher, the tenth paragraph would make kMaxBlocks + 1 blocks, so collection is refused.
TEST(DocxBlocks, StopsOnceTheDocumentHoldsTooManyBlocks) {
  XmlNode root = parse(document_xml(testing::paragraphs(10)));
  std::vector<Block> blocks(kMaxBlocks - 10);
  std::vector<std::string> warnings;
  EXPECT_TRUE(collect_docx_blocks(root, "word/document.xml", blocks, warnings).ok());
  EXPECT_EQ(blocks.size(), kMaxBlocks);
  blocks.resize(kMaxBlocks - 9);
  auto r = collect_docx_blocks(root, "word/document.xml", blocks, warnings);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "内容超过 10000 块");
  // Collection stopped at the first block past the limit.
  EXPECT_EQ(blocks.size(), kMaxBlocks + 1);
}

// Each unsupported element kind gives its one warning, even inside deleted content. The `w:del`
// wrapper adds the revision warning ahead of it.
TEST(DocxWarnings, OnePerUnsupportedElementKind) {
  struct Case {
    const char* element;
    const char* warning;
  };
  const Case cases[] = {
      {"txbxContent", "文本框未比较"},
      {"oMath", "数学公式未比较"},
      {"oMathPara", "数学公式未比较"},
      {"altChunk", "外部/HTML 替代内容未比较"},
      {"drawing", "图片/形状仅比较包内资源，位置、裁剪及尺寸未比较"},
      {"pict", "图片/形状仅比较包内资源，位置、裁剪及尺寸未比较"},
      {"ins", "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较"},
      {"del", "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较"},
      {"moveFrom", "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较"},
      {"moveTo", "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较"},
      {"fldChar", "域使用已缓存文字，不重新计算"},
      {"commentReference", "批注内容未比较"},
  };
  for (const Case& c : cases) {
    // Inside deleted content too.
    XmlNode root = parse(document_xml(std::string("<w:del><w:r><w:") + c.element + "/></w:r></w:del>"));
    std::vector<std::string> warnings;
    collect_docx_warnings(root, warnings);
    std::vector<std::string> expected{c.warning};
    // When the element is itself a revision kind, the wrapper and the element share that warning,
    // so it is listed only once.
    if (expected[0] != "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较")
      expected.insert(expected.begin(), "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较");
    EXPECT_EQ(warnings, expected) << c.element;
  }
  std::vector<std::string> none;
  // Plain paragraphs give no warnings at all.
  collect_docx_warnings(parse(document_xml(testing::paragraphs(3))), none);
  EXPECT_TRUE(none.empty());
}

// find_element searches in document order and goes into `b` before reaching the later sibling `c`.
// attribute_value compares local names and returns the first match, so "x:k" wins over "k"; it
// gives nullopt when nothing matches. local_name keeps what follows the last colon.
TEST(DocxTree, FindElementAndAttributeValue) {
  XmlNode root = parse("<a x:k=\"1\" k=\"2\"><b><c id=\"first\"/></b><c id=\"second\"/></a>");
  const XmlNode* c = find_element(root, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(attribute_value(*c, "id"), "first");
  EXPECT_EQ(find_element(root, "zzz"), nullptr);
  EXPECT_EQ(attribute_value(root.children[0], "k"), "1");
  EXPECT_EQ(attribute_value(root.children[0], "missing"), std::nullopt);
  EXPECT_EQ(local_name("a:b:c"), "c");
  EXPECT_EQ(local_name("plain"), "plain");
}

}  // namespace
}  // namespace qd::word_compare
