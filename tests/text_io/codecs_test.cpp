// Decoding and encoding of texts in memory: byte-order marks, strictness, GBK and line-break classes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "text_io/internal/codecs.h"
#include "text_io/internal/gbk_table.h"
#include "text_io/text_io.h"

namespace qd::text_io {
namespace {

// These messages are compared verbatim against `error()`, so any change to the wording in the
// library has to be copied here.
const char* kNotLossless = "文件不能按所选编码无损读取，请选择其他编码";
const char* kBinary = "文件包含二进制内容，不能作为文本比较";
const char* kUnsupported = "不支持的文本编码";

// Builds a byte string from int values, so NULs and bytes above 0x7F can be written without
// escapes. For example, `bytes({0, 'a'})` has size 2, while `std::string("\0a")` would stop at the
// NUL and be empty. Each value is cast to `char`, so 0xFF gives the byte 0xFF.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A non-empty `message` means the decode must fail with exactly that error. Otherwise `text`,
// `encoding` and `bom` are compared. The defaults let failure rows stop after four fields.
struct DecodeCase {
  const char* name;
  std::string input;
  // `nullopt` lets the decoder detect the encoding; a name forces that encoding.
  std::optional<std::string> requested;
  // Either a message, or the text, encoding and bom flag.
  std::string message;
  std::string text = {};
  std::string encoding = {};
  bool bom = false;
};

// The rows show the rules the decoder must keep. Without a request, NUL bytes mean binary, valid
// UTF-8 wins, and GBK is the fallback. A mark is stripped and reported only when it belongs to the
// encoding actually used; under another encoding its bytes are decoded as text. Encoding names
// must match exactly, with case.
TEST(DecodeText, MarksRequestsAndFallback) {
  const std::vector<DecodeCase> cases = {
      {"empty", "", std::nullopt, "", "", "UTF-8", false},
      {"plain UTF-8", "a\xE4\xB8\xAD", std::nullopt, "", "a中", "UTF-8", false},
      {"UTF-8 mark removed", "\uFEFFa", std::nullopt, "", "a", "UTF-8", true},
      {"UTF-8 mark kept under GBK", "\uFEFFa", "GBK", "", "锘縜", "GBK", false},
      {"GBK detected", "\xD6\xD0\xCE\xC4\r\n", std::nullopt, "", "中文\r\n", "GBK", false},
      {"GBK refused as UTF-8", "\xD6\xD0\xCE\xC4", "UTF-8", kNotLossless},
      {"GBK 0x80", "\x80", std::nullopt, "", "€", "GBK", false},
      {"GBK four bytes", bytes({0x81, 0x30, 0x84, 0x36}), std::nullopt, "", "¥", "GBK", false},
      {"UTF-16LE mark", bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0, '\n', 0}), std::nullopt, "",
       "a\r\nb\n", "UTF-16LE", true},
      {"UTF-16BE mark", bytes({0xFE, 0xFF, 0x4E, 0x2D}), std::nullopt, "", "中", "UTF-16BE", true},
      {"UTF-16BE requested without mark", bytes({0, 'a', 0, 'b'}), "UTF-16BE", "", "ab", "UTF-16BE", false},
      {"NUL bytes without request", bytes({0, 'a', 0, 'b'}), std::nullopt, kBinary},
      {"UTF-16LE mark decoded under UTF-16BE", bytes({0xFF, 0xFE, 0x00, 'a'}), "UTF-16BE", "", "\uFFFEa",
       "UTF-16BE", false},
      {"other mark under UTF-8 is malformed", bytes({0xFF, 0xFE, 'a', 0}), "UTF-8", kNotLossless},
      {"UTF-16 mark with lone surrogate is not retried", bytes({0xFF, 0xFE, 0x00, 0xD8}), std::nullopt,
       kNotLossless},
      {"UTF-16 odd length", bytes({0xFE, 0xFF, 0x00, 'a', 0x00}), std::nullopt, kNotLossless},
      {"UTF-16 surrogate pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), "UTF-16LE", "", "😀", "UTF-16LE", false},
      {"UTF-16 trail surrogate alone", bytes({0x00, 0xDE}), "UTF-16LE", kNotLossless},
      {"UTF-16 lead surrogate before non-trail", bytes({0x3D, 0xD8, 'a', 0}), "UTF-16LE", kNotLossless},
      {"neither UTF-8 nor GBK", "\xFF", std::nullopt, kNotLossless},
      {"GBK NUL", "\xD6\xD0" + std::string(1, '\0'), "GBK", kBinary},
      {"lower-case name", "a", "utf-8", kUnsupported},
      {"unknown name", "a", "GB18030", kUnsupported},
  };
  // `SCOPED_TRACE` puts the row name into every failure reported inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_text(c.input, c.requested);
    // Failure rows end here; the `continue` keeps the success checks from dereferencing a failed
    // result.
    if (!c.message.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.message);
      continue;
    }
    // `ASSERT` leaves the test at the first unexpected failure and prints the decoder's message.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->encoding, c.encoding);
    EXPECT_EQ(r->bom, c.bom);
  }
}

// Each valid row is the lowest or highest code point of a length class or of a range around the
// surrogates. The invalid row next to it lies just outside that bound, so an off-by-one in any
// range check fails here.
TEST(Utf8, StrictValidation) {
  struct Case {
    std::string input;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii text longer than eight bytes", true},
      {"\xC2\x80", true},           // U+0080
      {"\xDF\xBF", true},           // U+07FF
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xEE\x80\x80", true},       // U+E000
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xA0\x80", false},      // lead surrogate
      {"\xED\xBF\xBF", false},      // trail surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},              // stray continuation
      {"abcdefgh\xE4\xB8", false},  // truncated after the fast path
      {"\xE4\xB8"
       "a",
       false},  // bad continuation
      {"\xFE", false},
  };
  // `PrintToString` shows the input with escapes, so a failing byte sequence can be read in the
  // output.
  for (const auto& c : cases) {
    EXPECT_EQ(codecs::valid_utf8(c.input), c.valid) << testing::PrintToString(c.input);
  }
}

// `decode_gbk` returns whether the whole input was well formed and writes UTF-8 into `out`. A
// `nullopt` expectation means it must return false.
TEST(Gbk, DecodesTwoAndFourByteCodes) {
  struct Case {
    std::string input;
    std::optional<std::string> text;  // nullopt: malformed
  };
  const std::vector<Case> cases = {
      {"\xA1\xA1", "\xE3\x80\x80"},  // U+3000
      {"\xA3\xA0", "\xE3\x80\x80"},  // the second code of U+3000
      {"\xA2\xE3", "€"},
      {"\xA8\xBF", "\xC7\xB9"},      // U+01F9
      {"\x81\x40", "\xE4\xB8\x82"},  // U+4E02, first pointer
      {"\xFE\xFE", "\xEE\x93\x85"},  // U+E4C5, last pointer
      {"\x81\x7F", std::nullopt},    // 0x7F is no trail
      {"\x81\xFF", std::nullopt},
      {"\x81\x3F", std::nullopt},
      {"\xFF\x40", std::nullopt},                             // 0xFF is no lead
      {"\xD6", std::nullopt},                                 // lead at the end
      {bytes({0x81, 0x30, 0x81, 0x30}), "\xC2\x80"},          // first four-byte pointer: U+0080
      {bytes({0x81, 0x35, 0xF4, 0x37}), "\xEE\x9F\x87"},      // pointer 7457: U+E7C7
      {bytes({0x84, 0x31, 0x82, 0x36}), "\xEF\xB8\x90"},      // U+FE10, also A6 D9 now
      {bytes({0x82, 0x35, 0x90, 0x37}), "\xE9\xBE\xB4"},      // U+9FB4, also FE 59 now
      {bytes({0x84, 0x31, 0xA4, 0x39}), "\xEF\xBF\xBF"},      // pointer 39419: U+FFFF
      {bytes({0x84, 0x31, 0xA5, 0x30}), std::nullopt},        // pointer 39420: unassigned
      {bytes({0x90, 0x30, 0x81, 0x30}), "\xF0\x90\x80\x80"},  // pointer 189000: U+10000
      {bytes({0xE3, 0x32, 0x9A, 0x35}), "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {bytes({0xE3, 0x32, 0x9A, 0x36}), std::nullopt},        // beyond U+10FFFF
      {bytes({0x81, 0x30, 0x81}), std::nullopt},              // truncated
      {bytes({0x81, 0x30, 0x30, 0x30}), std::nullopt},        // third byte not a lead
      {bytes({0x81, 0x30, 0x81, 0x41}), std::nullopt},        // fourth byte not a digit
  };
  // A fresh `out` per case keeps text from an earlier row out of the comparison.
  for (const auto& c : cases) {
    std::string out;
    bool ok = codecs::decode_gbk(c.input, out);
    EXPECT_EQ(ok, c.text.has_value()) << testing::PrintToString(c.input);
    // The text is compared only when both sides expect success; a mismatch in `ok` has already
    // been reported just above.
    if (ok && c.text) {
      EXPECT_EQ(out, *c.text);
    }
  }
}

// UTF-8 of a code point from U+0800 to U+FFFF.
std::string utf8_bmp(uint32_t cp) {
  // This is the three-byte UTF-8 form, which is right only for `cp` up to 0xFFFF. For example,
  // 0xFE10 gives 0xE0|0xF = 0xEF, then 0x80|0x38 = 0xB8, then 0x80|0x10 = 0x90, that is EF B8 90.
  return bytes({static_cast<int>(0xE0 | (cp >> 12)), static_cast<int>(0x80 | ((cp >> 6) & 0x3F)),
                static_cast<int>(0x80 | (cp & 0x3F))});
}

// The 18 two-byte codes that decode to standard code points since GB18030-2022 instead of the private-use
// code points they had before: both code points encode to the code, which decodes to the standard one.
TEST(Gbk, CodesMovedFromPrivateUse) {
  // Each row holds a two-byte code, the code point it decodes to, and the private-use code point
  // that must also encode to it.
  struct Case {
    int lead, trail;
    uint32_t standard;
    uint32_t former;
  };
  const std::vector<Case> cases = {
      {0xA6, 0xD9, 0xFE10, 0xE78D}, {0xA6, 0xDA, 0xFE12, 0xE78E}, {0xA6, 0xDB, 0xFE11, 0xE78F},
      {0xA6, 0xDC, 0xFE13, 0xE790}, {0xA6, 0xDD, 0xFE14, 0xE791}, {0xA6, 0xDE, 0xFE15, 0xE792},
      {0xA6, 0xDF, 0xFE16, 0xE793}, {0xA6, 0xEC, 0xFE17, 0xE794}, {0xA6, 0xED, 0xFE18, 0xE795},
      {0xA6, 0xF3, 0xFE19, 0xE796}, {0xFE, 0x59, 0x9FB4, 0xE81E}, {0xFE, 0x61, 0x9FB5, 0xE826},
      {0xFE, 0x66, 0x9FB6, 0xE82B}, {0xFE, 0x67, 0x9FB7, 0xE82C}, {0xFE, 0x6D, 0x9FB8, 0xE832},
      {0xFE, 0x7E, 0x9FB9, 0xE843}, {0xFE, 0x90, 0x9FBA, 0xE854}, {0xFE, 0xA0, 0x9FBB, 0xE864},
  };
  // Encoding is many-to-one here: the standard and the former code point both give the same two
  // bytes. Decoding must give only the standard one.
  for (const auto& c : cases) {
    const std::string code = bytes({c.lead, c.trail});
    SCOPED_TRACE(testing::PrintToString(code));
    std::string text;
    ASSERT_TRUE(codecs::decode_gbk(code, text));
    EXPECT_EQ(text, utf8_bmp(c.standard));
    // Both code points go through `encode_gbk`; either one failing to encode stops the test.
    for (uint32_t cp : {c.standard, c.former}) {
      std::string out;
      ASSERT_TRUE(codecs::encode_gbk(utf8_bmp(cp), out)) << std::hex << cp;
      EXPECT_EQ(out, code) << std::hex << cp;
    }
  }
  // Amid other text, and through the text encoder: the former code points save as the same bytes.
  auto saved = encode_text("a" + utf8_bmp(0xE78D) + utf8_bmp(0xFE10) + utf8_bmp(0xE864) + "b", "GBK", false);
  // In the expected bytes, U+E78D and U+FE10 both become A6 D9, U+E864 becomes FE A0, and the
  // ASCII letters stay single bytes.
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, bytes({'a', 0xA6, 0xD9, 0xA6, 0xD9, 0xFE, 0xA0, 'b'}));
}

// Every two-byte pointer decodes to its index entry, and the encoder gives back the first pointer of
// each code point.
TEST(Gbk, EveryPointerRoundTrips) {
  // Maps each code point to the lowest pointer in `gbk::kIndex` that holds it, or -1 if none does.
  // Sizing the vector at 0x10000 requires every index entry to be below U+10000.
  std::vector<int> first_pointer(0x10000, -1);
  for (size_t p = 0; p < gbk::kIndexSize; ++p) {
    if (first_pointer[gbk::kIndex[p]] < 0) first_pointer[gbk::kIndex[p]] = static_cast<int>(p);
  }
  // Mismatches are counted rather than asserted per pointer, so a systematic error yields one
  // failure instead of thousands.
  size_t mismatches = 0;
  for (size_t p = 0; p < gbk::kIndexSize; ++p) {
    // Turns a pointer into bytes. There are 190 trails per lead, starting at lead 0x81. Trail
    // offsets below 0x3F map to 0x40..0x7E and the rest to 0x80..0xFE, skipping 0x7F. For example,
    // p=63 gives lead 0x81 and trail 0x3F+0x41 = 0x80, and p=190 gives 0x82 0x40.
    int lead = static_cast<int>(p / 190 + 0x81);
    int trail = static_cast<int>(p % 190);
    trail += trail < 0x3F ? 0x40 : 0x41;
    std::string code = bytes({lead, trail});
    std::string text;
    ASSERT_TRUE(codecs::decode_gbk(code, text)) << p;
    std::string back;
    uint32_t cp = gbk::kIndex[p];
    bool encodable = codecs::encode_gbk(text, back);
    // U+20AC encodes to the single byte 0x80 rather than to its two-byte pointer, matching the
    // one-byte decode in `DecodeText`.
    if (cp == 0x20AC) {
      EXPECT_EQ(back, "\x80");
      continue;
    }
    ASSERT_TRUE(encodable) << p;
    int expect = first_pointer[cp];
    // Applies the same pointer-to-bytes mapping to the first pointer of `cp`.
    std::string expected = bytes({expect / 190 + 0x81, expect % 190 + (expect % 190 < 0x3F ? 0x40 : 0x41)});
    if (back != expected) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

// With `fails` set, `expected` holds the error message instead of the bytes.
struct EncodeCase {
  const char* name;
  std::string text;
  std::string encoding;
  bool bom;
  std::string expected;  // bytes, or the message when `fails`
  bool fails = false;
};

// The rows expect a mark to be written for UTF-8 and UTF-16 but dropped for GBK. A code point GBK
// cannot store is refused with a message that quotes the character, its code point and its line.
// That includes U+E5E5, even though its former code now decodes to U+3000.
TEST(EncodeText, EncodingsMarksAndRefusals) {
  const std::vector<EncodeCase> cases = {
      {"UTF-8", "a中", "UTF-8", false, "a\xE4\xB8\xAD"},
      {"UTF-8 mark", "a", "UTF-8", true, "\uFEFFa"},
      {"UTF-16LE mark", "a\n", "UTF-16LE", true, bytes({0xFF, 0xFE, 'a', 0, '\n', 0})},
      {"UTF-16BE mark CRLF", "a\r\n", "UTF-16BE", true, bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n'})},
      {"UTF-16LE pair", "😀", "UTF-16LE", false, bytes({0x3D, 0xD8, 0x00, 0xDE})},
      {"UTF-16BE BMP", "中", "UTF-16BE", false, bytes({0x4E, 0x2D})},
      {"GBK euro and hanzi", "€中", "GBK", false, bytes({0x80, 0xD6, 0xD0})},
      {"GBK mark ignored", "a", "GBK", true, "a"},
      {"GBK first code of U+3000", "\xE3\x80\x80", "GBK", false, bytes({0xA1, 0xA1})},
      {"GBK U+E5E5, whose old code decodes to U+3000", "\xEE\x97\xA5", "GBK", false,
       "文本含有 GBK 无法保存的字符「\xEE\x97\xA5」(U+E5E5，第 1 行)，未修改原文件；请使用 UTF-8 编码", true},
      {"GBK U+E7C7, only a four-byte code", "\xEE\x9F\x87", "GBK", false,
       "文本含有 GBK 无法保存的字符「\xEE\x9F\x87」(U+E7C7，第 1 行)，未修改原文件；请使用 UTF-8 编码", true},
      {"GBK yen", "¥", "GBK", false,
       "文本含有 GBK 无法保存的字符「¥」(U+00A5，第 1 行)，未修改原文件；请使用 UTF-8 编码", true},
      {"GBK U+0080", "\xC2\x80", "GBK", false,
       "文本含有 GBK 无法保存的字符「\xC2\x80」(U+0080，第 1 行)，未修改原文件；请使用 UTF-8 编码", true},
      {"GBK astral", "😀", "GBK", false,
       "文本含有 GBK 无法保存的字符「😀」(U+1F600，第 1 行)，未修改原文件；请使用 UTF-8 编码", true},
      {"lower-case name", "a", "utf-8", false, kUnsupported, true},
      {"not UTF-8", "\xC0\x80", "UTF-8", false, "文本不是有效的 UTF-8，未修改原文件", true},
  };
  // `SCOPED_TRACE` names the row, since several rows share the same encoding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = encode_text(c.text, c.encoding, c.bom);
    if (c.fails) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.expected);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.expected);
    }
  }
}

// A GBK refusal names the first three distinct characters GBK cannot hold, each with the line it
// first appears on, and says when there are more.
TEST(EncodeText, GbkRefusalNamesTheFirstCharacters) {
  // Every GBK refusal ends with this text, so the rows below hold only the part that names the
  // characters.
  const std::string tail = "，未修改原文件；请使用 UTF-8 编码";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"中文\n第二行 한국 한", "「한」(U+D55C，第 2 行)、「국」(U+AD6D，第 2 行)"},
      {"a\r\n¥\rb\r😀\n\n한€", "「¥」(U+00A5，第 2 行)、「😀」(U+1F600，第 4 行)、「한」(U+D55C，第 6 行)"},
      {"¥¥ 한 😀 국", "「¥」(U+00A5，第 1 行)、「한」(U+D55C，第 1 行)、「😀」(U+1F600，第 1 行) 等"},
  };
  for (const auto& [text, named] : cases) {
    SCOPED_TRACE(text);
    auto r = encode_text(text, "GBK", false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "文本含有 GBK 无法保存的字符" + named + tail);
  }
}

// The limit applies to the encoded output, mark included. Exactly `kTextSizeLimit` ASCII bytes
// fit, and a UTF-8 mark adds three bytes and no longer fits. In UTF-16 the half-length text
// becomes exactly the limit, and its two-byte mark pushes it over.
TEST(EncodeText, SizeLimitCountsEncodedBytes) {
  // Half the limit in characters, so the UTF-16 output of the rows below is exactly the limit when
  // the limit is even.
  const std::string half(kTextSizeLimit / 2, 'a');
  struct Case {
    std::string text;
    std::string encoding;
    bool bom;
    bool fits;
  };
  const std::vector<Case> cases = {
      {std::string(kTextSizeLimit, 'a'), "UTF-8", false, true},
      {std::string(kTextSizeLimit, 'a'), "UTF-8", true, false},
      {std::string(kTextSizeLimit + 1, 'a'), "GBK", false, false},
      {half, "UTF-16LE", false, true},
      {half, "UTF-16BE", true, false},
  };
  for (const auto& c : cases) {
    auto r = encode_text(c.text, c.encoding, c.bom);
    EXPECT_EQ(r.ok(), c.fits) << c.encoding << " " << c.text.size();
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "文本超过 10 MB，暂不支持");
    }
  }
}

// Text with no break counts as LF. Any two kinds of break together are mixed; in `\r\r\n`, the
// lone CR next to a CRLF already makes it mixed.
TEST(ClassifyNewlines, Classes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "LF"},       {"no break", "LF"},   {"a\nb\n", "LF"},     {"a\r\nb\r\n", "CRLF"},
      {"a\rb\r", "CR"}, {"a\r\nb\n", "混合"}, {"a\r\nb\r", "混合"}, {"a\rb\n", "混合"},
      {"\n\r", "混合"}, {"\r\n", "CRLF"},     {"\r\r\n", "混合"},
  };
  // `PrintToString` makes the CR and LF bytes visible in a failure.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(classify_newlines(text), expected) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace qd::text_io
