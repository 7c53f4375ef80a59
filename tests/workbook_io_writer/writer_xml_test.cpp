/*
 * Checks the text primitives behind the sheet XML: the number grammar that decides whether a cell
 * is numeric, shortest round-trip formatting of doubles, and XML escaping. Escaping is checked for
 * element text, attribute values and formulas, including the _xHHHH_ scheme for characters XML
 * cannot hold. It also checks code-point counting, edge-space detection and A1-style references.
 */
#include "workbook_io/writer_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace qd::workbook_io::writer {
namespace {

TEST(ReadDecimal, GrammarOfNumberCells) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // Accepted: an optional sign, digits with at most one point, and an optional exponent that has
  // digits. Whitespace, commas, hex, inf or NaN spellings and overflow such as 1e400 are refused,
  // while underflow such as 1e-400 reads as 0.
  const Case cases[] = {
      {"12.50", 12.5},
      {"12,50", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"0.30000000000000004", 0.30000000000000004},
      {"+5", 5.0},
      {"+7", 7.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"Infinity", std::nullopt},
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.2.3", std::nullopt},
      {"0x10", std::nullopt},
      {"1,000", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"-1.5E3", -1500.0},
      {"2.5e-3", 0.0025},
      {"007", 7.0},
      {"1e-400", 0.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_decimal(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(ReadDecimal, NegativeZeroAndTinyValuesKeepTheirSign) {
  EXPECT_TRUE(std::signbit(*read_decimal("-0")));
  EXPECT_TRUE(std::signbit(*read_decimal("-1e-400")));
  // Positive values also read down to the subnormal range instead of being flushed to zero.
  EXPECT_EQ(*read_decimal("4.9e-324"), 4.9e-324);  // the smallest subnormal still reads
}

TEST(AppendShortest, RoundTripsEveryDouble) {
  struct Case {
    double value;
    const char* text;
  };
  // Exponent form keeps at least two exponent digits, as 1e-07 shows, while 1e21 prints as 1e+21.
  const Case cases[] = {{0.1 + 0.2, "0.30000000000000004"},
                        {12.5, "12.5"},
                        {7, "7"},
                        {0.5, "0.5"},
                        {-1500, "-1500"},
                        {1e21, "1e+21"},
                        {1e-7, "1e-07"},
                        {123456789.125, "123456789.125"}};
  for (const auto& c : cases) {
    std::string out;
    append_shortest(out, c.value);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(*read_decimal(out), c.value);
  }
}

TEST(AppendEscaped, KeepsEveryTextReadableBack) {
  struct Case {
    std::string text;
    std::string content;    // as character data
    std::string attribute;  // as an attribute value
  };
  // Quotes and tabs are escaped only in attributes. Line breaks become character references
  // everywhere, so XML newline normalisation cannot turn CR LF into LF. A literal _xHHHH_ has its
  // underscore written as _x005F_, incomplete patterns stay as they are, and each invalid byte
  // becomes one U+FFFD.
  const Case cases[] = {
      {"plain 中文", "plain 中文", "plain 中文"},
      {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
      {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
      {"a\tb", "a\tb", "a&#9;b"},
      {"l1\nl2\r\n", "l1&#10;l2&#13;&#10;", "l1&#10;l2&#13;&#10;"},
      {std::string("x\x01y\x1Fz\0", 6), "x_x0001_y_x001F_z_x0000_", "x_x0001_y_x001F_z_x0000_"},
      {"_x0041_", "_x005F_x0041_", "_x005F_x0041_"},
      {"a_x00fe_b", "a_x005F_x00fe_b", "a_x005F_x00fe_b"},
      {"__x0041__", "__x005F_x0041__", "__x005F_x0041__"},
      {"_x004_ _x00G1_ _x0041", "_x004_ _x00G1_ _x0041", "_x004_ _x00G1_ _x0041"},
      {"snake_case_name", "snake_case_name", "snake_case_name"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_", "_xFFFE__xFFFF_"},
      {"bad\xFF\xC3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD(", "bad\xEF\xBF\xBD\xEF\xBF\xBD("},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"😀 U+1F600", "😀 U+1F600", "😀 U+1F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string content, attribute;
    append_escaped(content, c.text);
    append_escaped(attribute, c.text, true);
    EXPECT_EQ(content, c.content);
    EXPECT_EQ(attribute, c.attribute);
  }
}

TEST(AppendEscaped, FormulasKeepEscapeLiteralsAsTheyStand) {
  struct Case {
    std::string formula;
    std::string written;
  };
  // Formulas keep _xHHHH_ literals without the _x005F_ guard, but control characters and line
  // breaks are still escaped.
  const Case cases[] = {
      {"\"_x0041_\"&A1", "\"_x0041_\"&amp;A1"},
      {"\"_x005F_\"<>B2", "\"_x005F_\"&lt;&gt;B2"},
      {std::string("\"a\x01\"", 4), "\"a_x0001_\""},  // not an XML character: still escaped
      {"\"l1\nl2\"", "\"l1&#10;l2\""},
  };
  for (const auto& c : cases) {
    std::string out;
    append_escaped_formula(out, c.formula);
    EXPECT_EQ(out, c.written) << c.formula;
  }
}

TEST(TextHelpers, CodePointsEdgeSpaceAndColumnLetters) {
  EXPECT_EQ(count_code_points("abc"), 3u);
  EXPECT_EQ(count_code_points("中文😀"), 3u);
  EXPECT_EQ(count_code_points("a\x80\x80"
                              "b"),
            4u);                                     // stray continuation bytes
  // Invalid bytes count one each, so replacing them through valid_utf8 leaves the count unchanged.
  EXPECT_EQ(count_code_points("\xE4\xB8x"), 3u);     // a cut sequence: each byte
  EXPECT_EQ(count_code_points("\xED\xA0\x80"), 3u);  // a surrogate is no character
  EXPECT_EQ(count_code_points(valid_utf8("\xE4\xB8x\x80")), count_code_points("\xE4\xB8x\x80"));
  EXPECT_TRUE(has_edge_space(" a"));
  EXPECT_TRUE(has_edge_space("a\n"));
  EXPECT_FALSE(has_edge_space("a b"));
  EXPECT_FALSE(has_edge_space(""));
  // Bijective base 26 from zero: column 27 plus 1 is 28 = 1×26 + 2, giving A then B, so "AB";
  // 16383 gives "XFD".
  const std::pair<uint32_t, const char*> letters[] = {{0, "A"},   {25, "Z"},   {26, "AA"},   {27, "AB"},
                                                      {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (auto [col, text] : letters) {
    std::string out;
    append_column_letters(out, col);
    EXPECT_EQ(out, text);
  }
  // The row comes first and is zero-based too: row 1048575 is printed as 1048576.
  EXPECT_EQ(cell_ref(1048575, 16383), "XFD1048576");
}

}  // namespace
}  // namespace qd::workbook_io::writer
