/*
 * Runs small XML fragments through scan_rows and checks the events that come back. The Log renders
 * each event as text, so a whole case is one string comparison. Well-formed fragments must give
 * their exact rendering. Malformed ones must fail with the exact error text. valid_xml_chars is
 * tested on its own at the end.
 */
#include <gtest/gtest.h>

#include "workbook_io/internal/row_scanner.h"

namespace qd::workbook_io::internal {
namespace {

// Writes every event as text: <name a=v>, </name>, "text".
class Log : public RowEvents {
 public:
  std::string out;
  void on_start(std::string_view name, const char** atts) override {
    out += "<" + std::string(name);
    // atts holds names and values in turn and ends at a null name, so the loop steps by two and
    // reads atts[i + 1] as the value.
    for (size_t i = 0; atts[i]; i += 2) out += std::string(" ") + atts[i] + "=" + atts[i + 1];
    out += ">";
    ++depth_;
  }
  void on_end(std::string_view name) override {
    out += "</" + std::string(name) + ">";
    --depth_;
  }
  // Text is requested only inside an element, so the leading whitespace of the last well-formed
  // case is never logged while the newline inside row is.
  bool wants_text() const override { return depth_ > 0; }
  void on_text(std::string_view t) override { out += "\"" + std::string(t) + "\""; }
  // Returning false means the scanner never stops early and every fragment is read to its end.
  bool done() const override { return false; }

 private:
  int depth_ = 0;
};

TEST(RowScanner, EventsOfWellFormedFragments) {
  // The renderings show several rules. Prefixes are dropped from element names but kept on
  // attribute names. References are resolved, and a tab in an attribute value becomes a space. CR
  // and CRLF become LF. CDATA arrives as plain text, and comments and instructions give no events.
  const std::pair<std::string, std::string> cases[] = {
      {"<row r=\"1\"><c r='A1' t=\"s\"><v>0</v></c></row>", "<row r=1><c r=A1 t=s><v>\"0\"</v></c></row>"},
      {"<x:row x:r=\"2\"/>", "<row x:r=2></row>"},
      {"<t>a&amp;b&lt;&gt;&quot;&apos;&#20013;&#x6587;</t>", "<t>\"a&b<>\"'中文\"</t>"},
      {"<t a=\"x&amp;y\tz\"/>", "<t a=x&y z></t>"},
      {"<t>line\r\nend\rx</t>", "<t>\"line\nend\nx\"</t>"},
      {"<t><![CDATA[<row> & ]]></t>", "<t>\"<row> & \"</t>"},
      {"<!-- <row> --><row/><?pi x?>", "<row></row>"},
      {"  \n<row >\n</row >", "<row>\"\n\"</row>"},
  };
  for (const auto& [in, want] : cases) {
    std::string buf = in;
    Log log;
    std::string error;
    // ASSERT stops at the first failing case so the scanner's own error text is printed beside it.
    ASSERT_TRUE(scan_rows(buf.data(), buf.size(), log, error)) << in << ": " << error;
    EXPECT_EQ(log.out, want) << in;
  }
}

TEST(RowScanner, RefusesMalformedFragments) {
  // Each pair is a fragment and the exact message it must fail with; no events are checked here.
  const std::pair<std::string, std::string> cases[] = {
      {"<row><c></row>", "标签不匹配"},
      {"<row>", "元素未闭合"},
      {"</row>", "标签不匹配"},
      {"<row a=b/>", "属性值无效"},
      {"<row a=\"b/>", "属性值未结束"},
      {"<row a=\"1\"b=\"2\"/>", "属性之间缺少空白"},
      {"<t>&nbsp;</t>", "无效的实体引用"},
      {"<t>&#0;</t>", "无效的实体引用"},
      {"<t>&#xD800;</t>", "无效的实体引用"},
      {"<t>a &amp b</t>", "无效的实体引用"},
      {"<!DOCTYPE x><row/>", "不允许文档类型定义（DTD）"},
      {"<!-- open", "注释未结束"},
      {"<t><![CDATA[x</t>", "CDATA未结束"},
      {"<t>\x01</t>", "无效的字符或UTF-8字节"},
      {"<t>\xC3\x28</t>", "无效的字符或UTF-8字节"},
      {"<t>\xED\xA0\x80</t>", "无效的字符或UTF-8字节"},
      {"<row", "开始标签无效"},
  };
  for (const auto& [in, want] : cases) {
    std::string buf = in;
    Log log;
    std::string error;
    EXPECT_FALSE(scan_rows(buf.data(), buf.size(), log, error)) << in;
    EXPECT_EQ(error, want) << in;
  }
}

TEST(RowScanner, CharacterCheckAcceptsUtf8AndXmlWhitespace) {
  std::string ok = "plain ascii long enough for words\t\r\n中文 😀 \xEF\xBF\xBD";
  EXPECT_TRUE(valid_xml_chars(ok.data(), ok.size()));
  std::string bad = "twelve bytes\x7F ok";  // DEL is allowed in XML 1.0
  EXPECT_TRUE(valid_xml_chars(bad.data(), bad.size()));
  // The explicit length keeps the embedded NUL, which a plain literal constructor would cut off.
  std::string nul("abcdefgh\0ijk", 12);
  EXPECT_FALSE(valid_xml_chars(nul.data(), nul.size()));
  std::string fffe = "\xEF\xBF\xBE";
  EXPECT_FALSE(valid_xml_chars(fffe.data(), fffe.size()));
}

}  // namespace
}  // namespace qd::workbook_io::internal
