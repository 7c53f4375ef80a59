/*
 * Tests the cell-text helpers of the workbook reader, each a pure function driven by a table of
 * cases. These cover number parsing with plain shortest decimal writing, and the check that lets a
 * number text pass through unchanged. Also covered are serial-day dates under both epochs, date
 * recognition by built-in format id and by format code, A1 cell and range references, `_xHHHH_`
 * escape decoding, and shifting relative references in shared formulas. The canonical-number test
 * also checks canonical_number against parse_number and number_text on texts from a seeded
 * generator.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "workbook_io/internal/cell_text.h"

namespace qd::workbook_io::internal {
namespace {

// number_text never uses an exponent: 1E+21 is written with all 21 zeros. Digits beyond what the
// double holds come back as zeros, as in the 20-digit case. parse_number accepts surrounding
// spaces.
TEST(NumberText, ShortestPlainDecimal) {
  const std::pair<const char*, const char*> cases[] = {
      {"3", "3"},
      {"2.50", "2.5"},
      {"-7", "-7"},
      {"-42", "-42"},
      {"0.1", "0.1"},
      {"1250000", "1250000"},
      {"0.0000001", "0.0000001"},
      {"1.10101199003077E+17", "110101199003077000"},
      {"1E+21", "1000000000000000000000"},
      {"-1.5E-10", "-0.00000000015"},
      {"123.456", "123.456"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"12345678901234567890", "12345678901234567000"},
      {" 5 ", "5"},
  };
  for (auto [in, want] : cases) {
    auto v = parse_number(in);
    ASSERT_TRUE(v) << in;
    EXPECT_EQ(number_text(*v), want) << in;
  }
}

// A text taken as it stands must be exactly what parsing and writing it would give.
TEST(NumberText, CanonicalTextsAreTheirOwnShortestForm) {
  // Texts pass when they have at most 15 significant digits and no sign other than '-'. They also
  // need no leading or trailing zeros that parsing would drop, no exponent, digits on both sides
  // of any point, and nothing else around them. "-0" passes, while "0.0" does not.
  const std::pair<const char*, bool> cases[] = {
      {"0", true},
      {"-0", true},
      {"7", true},
      {"1250000", true},
      {"-12.5", true},
      {"0.001", true},
      {"123456789012345", true},
      {"0.000000000000000000001", true},
      {"1234567890.12345", true},
      {"1234567890123456", false},  // 16 significant digits
      {"0.30000000000000004", false},
      {"2.50", false},
      {"007", false},
      {"+1", false},
      {"1e5", false},
      {"1.", false},
      {".5", false},
      {"-", false},
      {"", false},
      {" 1", false},
      {"1,5", false},
      {"0.0", false},
      {"1000000000000000000000000", false},  // too long
  };
  for (auto [text, want] : cases) EXPECT_EQ(canonical_number(text), want) << text;
  // Texts of every shape a writer produces: each one taken as canonical reads back to itself.
  uint64_t state = 88172645463325252ULL;
  size_t taken = 0;
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The mantissa lies in [0, 1). It is scaled by a power of ten from 10^-20 to 10^19, since the
    // shifted value mod 40 minus 20 runs from -20 to 19, and the sign is taken from bit 20.
    double mantissa = static_cast<double>(state % 1000000007) / 1000000007.0;
    double v =
        mantissa * std::pow(10.0, static_cast<int>(state >> 40) % 40 - 20) * ((state >> 20) & 1 ? -1 : 1);
    // Each text has 1 to 17 digits, written in %g or %f form as bit 30 decides.
    int digits = 1 + static_cast<int>((state >> 32) % 17);
    std::snprintf(buf, sizeof buf, (state >> 30) & 1 ? "%.*g" : "%.*f", digits, v);
    if (!canonical_number(buf)) continue;
    ++taken;
    auto parsed = parse_number(buf);
    ASSERT_TRUE(parsed) << buf;
    ASSERT_EQ(number_text(*parsed), buf);
  }
  // At least 50000 of the 200000 texts must pass the check, so that the round trip is really
  // exercised.
  EXPECT_GT(taken, 50000u);
}

TEST(NumberText, RefusesTextThatIsNoFiniteNumber) {
  // Thousands separators, infinities, NaN, values that overflow a double and hex all fail.
  for (const char* in : {"", "abc", "1,000", "inf", "nan", "1e400", "1.2.3", "0x10"}) {
    EXPECT_FALSE(parse_number(in)) << in;
  }
}

TEST(DateText, SerialDays) {
  // Under the 1900 system, 59 and 61 are consecutive days, so serial 60 has no ordinary date.
  // Milliseconds appear only when they are nonzero: 0.0001 day is 8.64 s. Under the 1904 system,
  // serial 0 is 1904-01-01.
  const std::tuple<double, bool, const char*> cases[] = {
      {45292, false, "2024-01-01 00:00:00"},
      {45292.5, false, "2024-01-01 12:00:00"},
      {45292.25, false, "2024-01-01 06:00:00"},
      {45292.0001, false, "2024-01-01 00:00:08.640"},
      {0, false, "1899-12-31 00:00:00"},
      {59, false, "1900-02-28 00:00:00"},
      {61, false, "1900-03-01 00:00:00"},
      {0, true, "1904-01-01 00:00:00"},
      {2958465.9999999, false, "9999-12-31 23:59:59.991"},
  };
  for (auto [serial, d1904, want] : cases) {
    auto t = date_text(serial, d1904);
    ASSERT_TRUE(t) << serial;
    EXPECT_EQ(*t, want) << serial;
  }
  // Serials past year 9999, large negatives and huge values give no text.
  EXPECT_FALSE(date_text(3e6, false));
  EXPECT_FALSE(date_text(-1e7, false));
  EXPECT_FALSE(date_text(1e300, false));
}

TEST(DateFormats, BuiltInIdsAndCodes) {
  // The listed ids are built-in date or time formats, and the general and number ids that follow
  // are not.
  for (uint32_t id : {14u, 22u, 27u, 31u, 36u, 45u, 47u, 50u, 57u, 58u})
    EXPECT_TRUE(builtin_date_format(id)) << id;
  for (uint32_t id : {0u, 1u, 2u, 10u, 11u, 12u, 23u, 37u, 44u, 49u})
    EXPECT_FALSE(builtin_date_format(id)) << id;
  // Date tokens count only outside quotes, escapes and colour brackets. Locale and DBNum prefixes
  // do not hide a date, and elapsed-hour brackets are a time. The "d" in quoted "days" or in "\d"
  // is no date token, and neither is the E of a scientific format.
  const std::pair<const char*, bool> codes[] = {
      {"yyyy-mm-dd", true},
      {"yyyy\"年\"m\"月\"d\"日\"", true},
      {"[$-804]yyyy年m月d日", true},
      {"[DBNum1][$-804]m月d日", true},
      {"h:mm AM/PM", true},
      {"[h]:mm:ss", true},
      {"[Red]0.00", false},
      {"0.00\"days\"", false},
      {"General", false},
      {"#,##0.00_);(#,##0.00)", false},
      {"0.00E+00", false},
      {"@", false},
      {"\\d0", false},
  };
  for (auto [code, want] : codes) EXPECT_EQ(date_format_code(code), want) << code;
}

TEST(CellRefs, ParseAndBounds) {
  // Rows and columns are zero-based, and `$` anchors are allowed. XFD and 1048576 are the largest
  // column and row.
  auto r = parse_cell_ref("B12");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->row, 11u);
  EXPECT_EQ(r->col, 1u);
  auto last = parse_cell_ref("$XFD$1048576");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->col, 16383u);
  EXPECT_EQ(last->row, 1048575u);
  // A missing part, a zero row, a leading zero, letters after digits and four letters are all
  // refused.
  for (const char* bad : {"", "A", "12", "A0", "XFE1", "A1048577", "A01", "1A", "A1B", "AAAA1"}) {
    EXPECT_FALSE(parse_cell_ref(bad)) << bad;
  }
  // Corners given in any order are normalised so `first` is the top-left, giving D4:C3 rows 2..3
  // and cols 2..3.
  auto range = parse_range_ref("D4:C3");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first.row, 2u);
  EXPECT_EQ(range->first.col, 2u);
  EXPECT_EQ(range->last.row, 3u);
  EXPECT_EQ(range->last.col, 3u);
  EXPECT_FALSE(parse_range_ref("A1:"));
}

TEST(Escapes, DecodedInStoredText) {
  // Each `_xHHHH_` is one UTF-16 unit, and two escapes that form a surrogate pair join into one
  // character. A lone high surrogate, bad hex or an unterminated escape stays as written.
  // `_x005F_` gives an underscore, which keeps the following `_x000D_` literal.
  const std::pair<std::string, std::string> cases[] = {
      {"a_x000D_b", "a\rb"},      {"_x005F_x000D_", "_x000D_"},
      {"_x4E2D__x6587_", "中文"}, {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
      {"_xD83D_", "_xD83D_"},     {"_x00G1_", "_x00G1_"},
      {"_x000", "_x000"},         {"plain", "plain"},
  };
  for (auto [in, want] : cases) {
    std::string s = in;
    decode_escapes(s);
    EXPECT_EQ(s, want) << in;
  }
}

TEST(SharedFormulas, RelativeReferencesMove) {
  // Relative parts move by the given rows and columns, while `$`-anchored parts stay. Quoted
  // strings, quoted sheet names with doubled quotes, structured and R1C1 references, booleans and
  // function names such as LOG10 are left as they are. Whole rows and columns move too. A
  // reference moved before row 1 or column A, or past row 1048576 or column XFD, becomes #REF!.
  // "1E5" stays a number, while E5 is a reference.
  const std::tuple<const char*, int, int, const char*> cases[] = {
      {"A1*2", 2, 0, "A3*2"},
      {"$A$1+A1", 1, 1, "$A$1+B2"},
      {"A$1+$A1", 2, 2, "C$1+$A3"},
      {"SUM(A1:B2)", 1, 0, "SUM(A2:B3)"},
      {"LOG10(A1)", 1, 0, "LOG10(A2)"},
      {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
      {"'Sheet 1'!A1+Sheet2!B1", 1, 0, "'Sheet 1'!A2+Sheet2!B2"},
      {"SUM(A:A)", 0, 1, "SUM(B:B)"},
      {"SUM(1:1)", 2, 0, "SUM(3:3)"},
      {"A1-1", 0, -1, "#REF!-1"},
      {"Table1[Col1]+A1", 1, 0, "Table1[Col1]+A2"},
      {"TRUE", 1, 1, "TRUE"},
      {"'A1'!B1+'It''s'!C1", 1, 0, "'A1'!B2+'It''s'!C2"},
      {"\"it\"\"s A1\"&A1", 1, 0, "\"it\"\"s A1\"&A2"},
      {"SUM($A:$A,$1:$1)", 3, 3, "SUM($A:$A,$1:$1)"},
      {"A1048576+XFD1", 1, 0, "#REF!+XFD2"},
      {"XFD1", 0, 1, "#REF!"},
      {"Sheet1!$A1*数据!B$2", 1, 1, "Sheet1!$A2*数据!C$2"},
      {"INDIRECT(\"B1\")+R1C1", 1, 1, "INDIRECT(\"B1\")+R1C1"},
      {"1E5+E5", 1, 0, "1E5+E6"},
  };
  for (auto [in, dr, dc, want] : cases) EXPECT_EQ(shift_formula(in, dr, dc), want) << in;
}

}  // namespace
}  // namespace qd::workbook_io::internal
