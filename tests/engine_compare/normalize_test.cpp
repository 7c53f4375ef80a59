/*
 * Checks the normalisation layer: Unicode white-space trimming, full Unicode lower-casing,
 * normalize_cell_key, which turns a cell into a "kind:body" key or an error message, and
 * compare_cells, which decides equality under the rule switches. Switches and with() overlay a few
 * switches on the shared rules() defaults, so each table case names only what it turns on.
 * outcome() folds any Result into one string, so values, booleans and errors sit in the same
 * expected column.
 */
#include "engine/normalize.h"

#include <gtest/gtest.h>

#include <string>

#include "cells.h"

namespace qd::engine {
namespace {

using namespace testing;

// All switches start off with a zero tolerance; the cases use designated initialisers to set only
// the fields they name.
struct Switches {
  bool trim = false, ignore_case = false, empty_equal = false, formula = false;
  const char* tolerance = "0";
};

records::Rules with(Switches s) {
  records::Rules r = rules();
  r.trim = s.trim;
  r.ignore_case = s.ignore_case;
  r.empty_equal = s.empty_equal;
  r.formula = s.formula;
  r.tolerance = s.tolerance;
  return r;
}

// Errors are marked with a leading "!" so a case can expect either a key text or a message.
std::string outcome(const Result<std::string>& r) {
  return r ? *r : "!" + r.error();
}
std::string outcome(const Result<bool>& r) {
  return r ? (*r ? "equal" : "different") : "!" + r.error();
}

// Only characters Unicode classes as white space are removed, and only at the ends: ideographic,
// no-break and em spaces, line and paragraph separators and U+0085. Zero-width space U+200B and
// the byte-order mark U+FEFF are kept, and inner spaces survive.
TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  ab \t", "ab"},
      {"\u3000ab\u3000", "ab"},
      {"\u00A0ab\u00A0", "ab"},
      {"\u2003\u205F\u1680a b\u2028\u2029\u202F\u0085", "a b"},
      {"\u200Bab\u200B", "\u200Bab\u200B"},
      {"\uFEFFab", "\uFEFFab"},
      {" \u3000 ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(LowerCase, FullUnicodeMapping) {
  EXPECT_EQ(to_lower("ABC xyz"), "abc xyz");
  EXPECT_EQ(to_lower("ÀÉÎ"), "àéî");
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");    // final sigma
  EXPECT_EQ(to_lower("İ"), "i\u0307");  // grows from 2 to 3 bytes
  EXPECT_EQ(to_lower("ＡＢ中文"), "ａｂ中文");
}

// Step order: with the formula switch on, the key is the formula text exactly as written, ignoring
// trim, case and the edited flag. With it off, a missing cache or an edited sheet gives the cache
// error. Excel errors beat every switch. A blank is "empty:" unless empty_equal makes it "text:".
// The "number" kind reparses to canonical text after trimming, and "date" accepts only date cells.
TEST(NormalizeCellKey, StepOrderAndKeys) {
  struct Case {
    records::Cell cell;
    Switches s;
    const char* kind;
    bool edited;
    const char* expected;
  } cases[] = {
      // formulas first
      {with_formula(num("3"), "SUM(A1)"),
       {.ignore_case = true, .formula = true},
       "auto",
       false,
       "formula:SUM(A1)"},
      {with_formula(num("3"), " Sum(A1) "),
       {.trim = true, .formula = true},
       "number",
       true,
       "formula: Sum(A1) "},
      {with_formula(num("3"), "SUM(A1)"), {}, "auto", true, "!公式缓存缺失或编辑后失效"},
      {with_formula(blank(), "SUM(A1)"), {}, "auto", false, "!公式缓存缺失或编辑后失效"},
      {with_formula(num("3"), "SUM(A1)"), {}, "auto", false, "number:3"},
      {with_formula(error("#DIV/0!"), "1/0"), {}, "text", false, "!Excel错误：#DIV/0!"},
      // errors before anything else
      {error("#N/A"), {.trim = true, .ignore_case = true}, "text", false, "!Excel错误：#N/A"},
      // empty cells
      {blank(), {}, "auto", false, "empty:"},
      {blank(), {.empty_equal = true}, "number", false, "text:"},
      {blank(), {}, "date", false, "empty:"},
      // auto keeps the kind and the body as written
      {num("1.50"), {}, "auto", false, "number:1.50"},
      {cell("bool", "TRUE"), {.ignore_case = true}, "auto", false, "bool:true"},
      {date("2024-01-31"), {}, "auto", false, "date:2024-01-31"},
      {cell("odd", "v"), {}, "whatever", false, "odd:v"},
      {txt(" Ab\u3000"), {.trim = true, .ignore_case = true}, "auto", false, "text:ab"},
      {txt(" Ab "), {}, "auto", false, "text: Ab "},
      // text, number, date kinds
      {num("1.50"), {}, "text", false, "text:1.50"},
      {num("1.50"), {}, "number", false, "number:1.5"},
      {txt(" 1.0 "), {.trim = true}, "number", false, "number:1"},
      {txt(" 1.0 "), {}, "number", false, "!数值解析失败"},
      {txt("1E3"), {}, "number", false, "number:1000"},
      {txt("1E3"), {.ignore_case = true}, "number", false, "number:1000"},
      {num("-0"), {}, "number", false, "number:0"},
      {num("1e400"), {}, "number", false, "!数值解析失败"},
      {date("2024-01-31"), {}, "date", false, "date:2024-01-31"},
      {txt("2024-01-31"), {}, "date", false, "!请选择Excel日期类型；文本日期需先转换"},
  };
  // The edited flag is passed per case, which is how the formula-cache error is reached.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(normalize_cell_key(c.cell, with(c.s), c.kind, c.edited)), c.expected)
        << c.cell.kind << " " << c.cell.value << " " << c.kind;
  }
}

// Number tolerance applies only when both keys are numbers, so the "text" kind compares 2.00 and
// 2.01 as different texts. The tolerance text must parse as written, so " 0.01" is refused. With
// two errors, the left one is reported. An edited flag matters only for formula cells. Keys
// compare as whole strings: "x:" + "z" and "x" + ":z" both give "x::z".
TEST(CompareCells, Outcomes) {
  const char* kMax = "79228162514264337593543950335";
  struct Case {
    records::Cell left, right;
    Switches s;
    const char* kind;
    const char* expected;
    // The edited flags default to false, so most cases leave them out.
    bool left_edited = false, right_edited = false;
  } cases[] = {
      {num("1.50"), num("1.5"), {}, "auto", "equal"},
      {num("1"), txt("1"), {}, "auto", "different"},
      {num("1"), txt("1"), {}, "text", "equal"},
      {txt(" 1.0 "), num("1"), {.trim = true}, "number", "equal"},
      {txt(" 1.0 "), num("1"), {}, "number", "!数值解析失败"},
      {txt("1e3"), num("1000"), {}, "number", "equal"},
      {txt("1E3"), num("1000"), {}, "number", "equal"},
      // tolerance
      {num("1.00"), num("1.01"), {.tolerance = "0.01"}, "auto", "equal"},
      {num("2.00"), num("2.01"), {.tolerance = "0.01"}, "auto", "equal"},
      {num("2.00"), num("2.0101"), {.tolerance = "0.01"}, "auto", "different"},
      {num("1.005"), num("1.0149"), {.tolerance = "0.01"}, "auto", "equal"},
      {num("1.005"), num("1.0151"), {.tolerance = "0.01"}, "auto", "different"},
      {num("2.00"), num("2.01"), {.tolerance = "0.01"}, "text", "different"},
      {date("2024-01-31"), date("2024-01-31"), {.tolerance = "1"}, "date", "equal"},
      {num("1"), num("1"), {.tolerance = " 0.01"}, "auto", "!容差必须是非负数"},
      // empties
      {blank(), blank(), {}, "auto", "equal"},
      {blank(), txt(""), {}, "auto", "different"},
      {blank(), txt(""), {.empty_equal = true}, "auto", "equal"},
      {blank(), txt("  "), {.trim = true, .empty_equal = true}, "auto", "equal"},
      {blank(), txt("  "), {.empty_equal = true}, "auto", "different"},
      // case and trim
      {txt("ABC"), txt("abc"), {}, "auto", "different"},
      {txt("ÄBC"), txt("äbc "), {.trim = true, .ignore_case = true}, "auto", "equal"},
      {txt("ABC"), txt(" abc"), {.ignore_case = true}, "auto", "different"},
      // errors and formulas
      {error("#N/A"), error("#N/A"), {}, "auto", "!Excel错误：#N/A"},
      {error("#N/A"), error("#REF!"), {}, "auto", "!Excel错误：#N/A"},
      {txt("x"), error("#REF!"), {}, "auto", "!Excel错误：#REF!"},
      {with_formula(num("3"), "SUM(A1:A2)"),
       with_formula(num("3"), "sum(a1:a2)"),
       {.ignore_case = true, .formula = true},
       "auto",
       "different"},
      {with_formula(num("3"), "SUM(A1:A2)"), num("3"), {.formula = true}, "auto", "different"},
      {with_formula(num("3"), "SUM(A1:A2)"), num("3"), {}, "auto", "equal"},
      {with_formula(num("3"), "SUM(A1:A2)"), num("3"), {}, "auto", "!公式缓存缺失或编辑后失效", true, false},
      {num("3"), with_formula(num("3"), "SUM(A1:A2)"), {}, "auto", "!公式缓存缺失或编辑后失效", false, true},
      {num("3"), num("3"), {}, "auto", "equal", true, true},
      {date("2024-01-31"), txt("2024-01-31"), {}, "date", "!请选择Excel日期类型；文本日期需先转换"},
      // the exact range
      {num("1e400"), num("1e400"), {}, "auto", "!数值超出精确比较范围"},
      {num("1"), num("1e400"), {}, "auto", "!数值超出精确比较范围"},
      {num(kMax), num("-1"), {}, "auto", "!数值差超出精确比较范围"},
      {num(kMax), num(kMax), {}, "auto", "equal"},
      // keys compare as whole texts: an unknown kind word may hold a colon
      {cell("x:y", "z"), cell("x", "y:z"), {}, "auto", "equal"},
      {cell("x:y", "z"), cell("x", "y:z"), {}, "text", "different"},
      {cell("x:y", "z"), cell("x:y", "z"), {}, "auto", "equal"},
      {cell("x:", "z"), cell("x", ":z"), {}, "auto", "equal"},
      {cell("x", "z"), cell("y", "z"), {}, "auto", "different"},
      {cell("odd", "1"), num("1"), {}, "auto", "different"},
      // a negative tolerance (refused before any comparison) leaves even equal numbers apart
      {num("1"), num("1"), {.tolerance = "-0.5"}, "auto", "different"},
      {num("1"), num("1"), {.tolerance = "-0"}, "auto", "equal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(compare_cells(c.left, c.right, with(c.s), c.kind, c.left_edited, c.right_edited)),
              c.expected)
        << c.left.value << " | " << c.right.value << " " << c.kind;
  }
}

}  // namespace
}  // namespace qd::engine
