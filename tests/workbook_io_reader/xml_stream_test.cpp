#include <gtest/gtest.h>

#include "workbook_io/internal/xml_stream.h"

namespace qd::workbook_io::internal {
namespace {

// Writes every event as text: <name a=v>, </name>, "text" (pieces of one text joined). An element
// named "skip" has its content passed over.
class Log : public RowEvents {
 public:
  std::string out;
  XmlStream* stream = nullptr;
  size_t stop_after = SIZE_MAX;  // done once this many start tags were seen

  void on_start(std::string_view name, const char** atts) override {
    text_open_ = false;
    out += "<" + std::string(name);
    for (size_t i = 0; atts[i]; i += 2) out += std::string(" ") + atts[i] + "=" + atts[i + 1];
    out += ">";
    ++starts_;
    if (name == "skip") stream->skip_content();
  }
  void on_end(std::string_view name) override {
    text_open_ = false;
    out += "</" + std::string(name) + ">";
  }
  bool wants_text() const override { return true; }
  void on_text(std::string_view t) override {
    if (text_open_) out.pop_back();
    out += (text_open_ ? "" : "\"") + std::string(t) + "\"";
    text_open_ = true;
  }
  bool done() const override { return starts_ >= stop_after; }

 private:
  bool text_open_ = false;
  size_t starts_ = 0;
};

// The events of a document fed in pieces of `piece` bytes (0: whole), or the error.
std::string events(const std::string& doc, size_t piece, size_t stop_after = SIZE_MAX) {
  Log log;
  log.stop_after = stop_after;
  XmlStream xml("p.xml", log);
  log.stream = &xml;
  bool ok = true;
  const size_t step = piece ? piece : std::max<size_t>(doc.size(), 1);
  for (size_t at = 0; ok && at < doc.size(); at += step)
    ok = xml.feed(doc.data() + at, std::min(step, doc.size() - at));
  if (ok) ok = xml.finish();
  return ok ? log.out : "error " + xml.error();
}

TEST(XmlStream, TheSameEventsWhereverThePiecesAreCut) {
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst count=\"2\"><si><t>a</t></si><si><t "
       "xml:space='preserve'> b </t></si></sst>",
       "<sst count=2><si><t>\"a\"</t></si><si><t xml:space=preserve>\" b \"</t></si></sst>"},
      {"\xEF\xBB\xBF<x:a x:r=\"2\"/>", "<a x:r=2></a>"},
      {"<t>a&amp;b&lt;&gt;&quot;&apos;&#20013;&#x6587;&#x0000041;</t>", "<t>\"a&b<>\"'中文A\"</t>"},
      {"<t a=\"x&amp;y\tz\" b = 'q&quot;>'/>", "<t a=x&y z b=q\">></t>"},
      {"<t>line\r\nend\rx\r</t>", "<t>\"line\nend\nx\n\"</t>"},
      {"<t><![CDATA[<row> & \r\n]] ]]></t>", "<t>\"<row> & \n]] \"</t>"},
      {"<!-- <row> - --><r><?pi x?><!----></r><!-- after -->  ", "<r></r>"},
      {"<r><skip a=\"1\"><x>no</x>no&amp;<y/></skip><z/>yes</r>", "<r><skip a=1></skip><z></z>\"yes\"</r>"},
      // What is passed over is not read: only the end tag of the element is looked for.
      {"<r><x:skip><skipx>&bad;<</skipx></x:skipped></x:skip ><z/></r>", "<r><skip></skip><z></z></r>"},
      {"<r><skip/><z>yes</z></r>", "<r><skip></skip><z>\"yes\"</z></r>"},
      {"<r>中文テキスト</r>", "<r>\"中文テキスト\"</r>"},
  };
  for (const auto& [in, want] : cases) {
    for (size_t piece : {0, 1, 2, 3, 5, 7}) {
      EXPECT_EQ(events(in, piece), want) << in << " in pieces of " << piece;
    }
  }
}

TEST(XmlStream, RefusesMalformedDocumentsWhereverThePiecesAreCut) {
  const std::pair<std::string, std::string> cases[] = {
      {"<a><b></a>", "标签不匹配"},
      {"<a>", "元素未闭合"},
      {"</a>", "标签不匹配"},
      {"", "缺少根元素"},
      {"<a/><b/>", "根元素之后还有内容"},
      {"x<a/>", "根元素之前有文本"},
      {"<a/>x", "根元素之后还有内容"},
      {"<a b=c/>", "属性值无效"},
      {"<a b=\"c/>", "标签未结束"},
      {"<a b=\"1\"c=\"2\"/>", "属性之间缺少空白"},
      {"<a b=\"<\"/>", "属性值无效"},
      {"<a>&nbsp;</a>", "无效的实体引用"},
      {"<a>&#0;</a>", "无效的实体引用"},
      {"<a>&amp</a>", "无效的实体引用"},
      {"<a><skip>\x01</skip></a>", "无效的字符或UTF-8字节"},
      {"<a><skip>x</skip", "元素未闭合"},
      {"<a>\x01</a>", "无效的字符或UTF-8字节"},
      {"<a>\xC3</a>", "无效的字符或UTF-8字节"},
      {"<a><!-- x</a>", "注释未结束"},
      {"<a><![CDATA[x</a>", "CDATA未结束"},
      {"<![CDATA[x]]><a/>", "根元素之外有CDATA"},
      {"<a><!ELEMENT x></a>", "无效的声明"},
      {"<a", "标签未结束"},
  };
  for (const auto& [in, want] : cases) {
    for (size_t piece : {0, 1, 3}) {
      EXPECT_EQ(events(in, piece), "error p.xml：XML格式错误：" + want) << in << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(events("<!DOCTYPE a [<!ENTITY x \"y\">]><a/>", 2), "error p.xml：不允许文档类型定义（DTD）");
}

TEST(XmlStream, AReceiverThatIsDoneEndsTheReadingAndLongTextsComeInPieces) {
  // Nothing after the second start tag is looked at, not even the damage there.
  EXPECT_EQ(events("<a><b>x</b><c><</a>", 0, 2), "<a><b>");
  std::string long_text(1 << 20, 'a');
  long_text[12345] = '&';
  long_text.replace(12346, 4, "amp;");
  std::string want(1 << 20, 'a');
  want.replace(12345, 5, "&");
  EXPECT_EQ(events("<t>" + long_text + "</t>", 4096), "<t>\"" + want + "\"</t>");
  // A tag that never ends is not held past the bound.
  EXPECT_EQ(events("<a b=\"" + std::string(XmlStream::kMaxHeld + 1, 'x'), 1 << 20),
            "error p.xml：XML格式错误：标签过长");
}

}  // namespace
}  // namespace qd::workbook_io::internal
