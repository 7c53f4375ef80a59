// The search test of result rows: whatever shortcut `SearchText` takes, it must answer exactly as
// lower-casing both texts in full and looking for a plain substring.
#include <gtest/gtest.h>

#include <string>

#include "comparison/view.h"
#include "engine/normalize.h"

namespace qd::comparison {
namespace {

// Encodes a code point as UTF-8 in one, two or three bytes; for example 0x212A gives 0xE2, 0x84
// (132 masked to 4) and 0xAA.
std::string utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {  // the Basic Multilingual Plane is enough here
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The oracle: it lower-cases the whole text and the search with engine::to_lower, then looks for a
// plain substring.
bool reference(const std::string& search, const std::string& text) {
  return engine::to_lower(text).find(engine::to_lower(search)) != std::string::npos;
}

TEST(SearchText, AgreesWithFullLowerCasingOnTrickyTexts) {
  const std::string kelvin = utf8(0x212A), dotted_i = utf8(0x0130), sigma = utf8(0x03A3);
  // Besides real words, the texts include malformed UTF-8 (a stray 0xFF, a truncated sequence, an
  // overlong form) and a four-byte sequence.
  const std::string texts[] = {"",
                               "abc",
                               "Hello World",
                               "ID-001",
                               "张三",
                               "金额 E001 合计",
                               "Ｅ００１",
                               "ＡＢＣ",
                               kelvin + "ELVIN",
                               dotted_i + "STANBUL",
                               "ΟΔΟΣ",
                               "ΣΑΣ " + sigma,
                               "ПРИВЕТ мир",
                               "Straße",
                               "ǅungla",
                               "\xF0\x90\x90\x80x",
                               "bad\xFFutf8",
                               "\xE4\xB8",
                               "x\xC0\xAFy",
                               "ÀÉÎ",
                               "a\tb",
                               std::string(40, 'A') + "b"};
  // 41 'a' is longer than every text, so it can never match; 40 'a' plus "B" matches the last
  // text, because both lower-case to forty 'a' then "b".
  const std::string searches[] = {"a",
                                  "A",
                                  "k",
                                  "K",
                                  kelvin,
                                  "i",
                                  dotted_i,
                                  "i" + utf8(0x0307),
                                  "σ",
                                  "ς",
                                  sigma,
                                  "e001",
                                  "E001",
                                  "ａｂ",
                                  "ＡＢ",
                                  "привет",
                                  "STRASSE",
                                  "ß",
                                  "ǆ",
                                  "\xF0\x90\x90\xA8",
                                  "张",
                                  "金额 e",
                                  " ",
                                  "àé",
                                  "\xFF",
                                  std::string(41, 'a'),
                                  std::string(40, 'a') + "B"};
  for (const auto& search : searches) {
    // One needle is reused across all texts, so its answer must not depend on the text searched
    // before.
    SearchText needle(search);
    for (const auto& text : texts) {
      // EXPECT rather than ASSERT, so every disagreeing pair is reported in one run.
      EXPECT_EQ(needle.found_in(text), reference(search, text))
          << "search [" << search << "] in [" << text << "]";
    }
  }
}

// Every character of the Basic Multilingual Plane, between ASCII letters: the in-place path must
// never differ from the full mapping (letters that lower-case to ASCII, expanding ones, caseless ones).
TEST(SearchText, AgreesWithFullLowerCasingForEveryBmpCharacter) {
  for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
    // Surrogate code points are not characters, and encoding them would give ill-formed UTF-8.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string ch = utf8(cp);
    // The ASCII neighbours let searches such as "a" plus the character match across a boundary
    // only after "A" is lower-cased.
    std::string text = "xA" + ch + "Bk";
    for (const std::string& search :
         {ch, std::string("a") + ch, std::string("k"), std::string("i"), engine::to_lower(ch) + "b"}) {
      SearchText needle(search);
      // ASSERT stops at the first differing code point instead of flooding the log over the whole
      // plane.
      ASSERT_EQ(needle.found_in(text), reference(search, text))
          << std::hex << "U+" << cp << " search " << search;
    }
  }
}

TEST(SearchText, EmptySearchIsEmpty) {
  EXPECT_TRUE(SearchText("").empty());
  // A lone space counts as a search, since searches are not trimmed.
  EXPECT_FALSE(SearchText(" ").empty());
}

}  // namespace
}  // namespace qd::comparison
