/*
 * Checks the exact decimal type: which texts parse_decimal accepts and the canonical plain text of
 * each, which it refuses, how the plain and scientific readers split the work, the sign of minus
 * zero, and the three outcomes of within_tolerance. Fixed tables pin named edge cases, and two
 * seeded random tests check the same functions against boost cpp_int arithmetic. The rule every
 * test encodes is that a value is held only as a coefficient of at most 2^96 - 1 with at most 28
 * fraction places. Anything that cannot be held that way exactly is refused, never rounded.
 */
#include "engine/decimal.h"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <optional>
#include <string>

namespace qd::engine {
namespace {

// Used as an input, as its own expected text and at the edge of the difference tests.
const char* const kMax = "79228162514264337593543950335";  // 2^96 - 1

// Turns a refused text into nullopt, so a table case compares one optional and a wrongly refused
// text shows up as a mismatch instead of a bad dereference.
std::optional<std::string> plain(const std::string& text) {
  auto d = parse_decimal(text);
  if (!d) return std::nullopt;
  return d->to_plain_text();
}

// Trailing fraction zeros and leading integer zeros are dropped, a bare point on either side is
// allowed, and the exponent may be e or E with an optional sign. "0e999999999999999" is accepted
// because a zero value fits whatever its exponent.
TEST(DecimalParse, AcceptedTextsHaveTheirCanonicalPlainText) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      {"1.50", "1.5"},
      {"1E3", "1000"},
      {"1e3", "1000"},
      {"-0", "0"},
      {"-0.000", "0"},
      {"+7", "7"},
      {".5", "0.5"},
      {"5.", "5"},
      {"007.50", "7.5"},
      {"-12.5", "-12.5"},
      {"100", "100"},
      {"-1.25e-2", "-0.0125"},
      {"123.456E2", "12345.6"},
      {"1e+2", "100"},
      {".5e1", "5"},
      {"5.e-1", "0.5"},
      {"0e999999999999999", "0"},
      {kMax, kMax},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"1e28", "10000000000000000000000000000"},
      // 28 fraction digits is the finest place; more digits are accepted only as zeros.
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"1E-28", "0.0000000000000000000000000001"},
      {"0.10000000000000000000000000000000", "0.1"},
      {"1.0000000000000000000000000001", "1.0000000000000000000000000001"},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5"},
      // numbers as the workbook reader writes them: shortest round trip, never in exponent form
      {"110101199003077000", "110101199003077000"},
      {"0.0000001", "0.0000001"},
      {"1250000", "1250000"},
      {"12345678901234567000000000000", "12345678901234567000000000000"},
      {"0.1234567890123456789012345678", "0.1234567890123456789012345678"},
      {"-0.0000000000000000000000000001", "-0.0000000000000000000000000001"},
      {"1.10101199003077E+17", "110101199003077000"},
      {"000000000000000000000000000000000001", "1"},
      {"-000.000100", "-0.0001"},
  };
  // Streaming c.text names the failing input in the message.
  for (const auto& c : cases) EXPECT_EQ(plain(c.text), std::optional<std::string>(c.plain)) << c.text;
}

// The first group is malformed syntax. The second is well-formed but unholdable: 2^96 itself, a
// 29th place, or "10.0000000000000000000000000001", whose 28 places give the coefficient 10^29 +
// 1, above 2^96 - 1.
TEST(DecimalParse, RefusedTexts) {
  const char* cases[] = {
      "",
      ".",
      "+",
      "-",
      "1.2.3",
      " 1",
      "1 ",
      "1,000",
      "1_000",
      "inf",
      "NaN",
      "abc",
      "0x10",
      "12e",
      "e5",
      "1e+",
      "1e3.5",
      "1e1e1",
      "--1",
      "+-1",
      // beyond the exact range: not rounded
      "79228162514264337593543950336",
      "1e29",
      "1e400",
      "-1e400",
      "0.00000000000000000000000000001",
      "1E-29",
      "10.0000000000000000000000000001",
      "0.12345678901234567890123456789",
      // the reader's plain text of doubles outside 28 places or 2^96
      "0.000000000000000027755575615628914",
      "1234567890123456700000000000000",
      "0.000000000000000000000000000001",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_decimal(c).has_value()) << c;
}

// "13" is refused by the scientific reader, so that reader requires an exponent, while
// parse_decimal accepts both forms per the tables above.
TEST(DecimalParse, PlainReaderAloneRefusesScientificNotation) {
  EXPECT_FALSE(parse_plain_decimal("1e3").has_value());
  EXPECT_TRUE(parse_scientific_decimal("1e3").has_value());
  EXPECT_FALSE(parse_scientific_decimal("13").has_value());
}

// A zero coefficient counts as not below zero whatever sign was written, which is also why "-0"
// prints as "0".
TEST(DecimalSign, MinusZeroIsNotBelowZero) {
  EXPECT_FALSE(parse_decimal("-0")->below_zero());
  EXPECT_TRUE(parse_decimal("-0.5")->below_zero());
  EXPECT_FALSE(parse_decimal("0.5")->below_zero());
}

TEST(DecimalTolerance, ExactDifferenceAgainstTolerance) {
  using W = WithinTolerance;
  struct Case {
    const char* a;
    const char* b;
    const char* tolerance;
    W expected;
  } cases[] = {
      {"1.00", "1.01", "0.01", W::kEqual},
      {"1.005", "1.0149", "0.01", W::kEqual},
      {"1.005", "1.015", "0.01", W::kEqual},
      {"1.005", "1.0151", "0.01", W::kDifferent},
      {"1.0151", "1.005", "0.01", W::kDifferent},
      {"2.00", "2.0101", "0.01", W::kDifferent},
      {"1.5", "1.50", "0", W::kEqual},
      {"-0", "0", "0", W::kEqual},
      {"-1", "1", "2", W::kEqual},
      {"-1", "1", "1.9999999999999999999999999999", W::kDifferent},
      {"0.0000000000000000000000000001", "0", "0.0000000000000000000000000001", W::kEqual},
      // places far apart: the wide path
      {kMax, "0.0000000000000000000000000001", "0", W::kDifferent},
      {kMax, kMax, "0", W::kEqual},
      {"1", "1.0000000000000000000000000001", "0.0000000000000000000000000001", W::kEqual},
      // differences beyond 2^96 - 1
      {kMax, "-1", "0", W::kDifferenceOutOfRange},
      {kMax, "-0.0000000000000000000000000001", "0", W::kDifferenceOutOfRange},
      {"-79228162514264337593543950335", kMax, "0", W::kDifferenceOutOfRange},
      {kMax, "0", "0", W::kDifferent},
      {"39614081257132168796771975168", "-39614081257132168796771975167", "0", W::kDifferent},
      {"39614081257132168796771975168", "-39614081257132168796771975168", "0", W::kDifferenceOutOfRange},
      // a tolerance below zero admits nothing, minus zero admits equal values only
      {"1", "1", "-0.5", W::kDifferent},
      {"1", "1", "-0", W::kEqual},
      {"1", "1.00001", "-0", W::kDifferent},
      {kMax, "0.0000000000000000000000000001", "-1", W::kDifferent},
      {kMax, "-1", "-1", W::kDifferenceOutOfRange},
  };
  // Every text in this table must parse, since the results are dereferenced without a check.
  for (const auto& c : cases) {
    EXPECT_EQ(within_tolerance(*parse_decimal(c.a), *parse_decimal(c.b), *parse_decimal(c.tolerance)),
              c.expected)
        << c.a << " " << c.b << " " << c.tolerance;
  }
}

// ---- random texts and pairs against arbitrary-precision integers --------------------------------

using Big = boost::multiprecision::cpp_int;

// A 64-bit linear congruential generator with a fixed seed, so failures repeat. next drops the low
// 17 bits, which in a power-of-two modulus have the shortest periods, and below(n) needs n > 0.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 17;
  }
  size_t below(size_t n) { return size_t(next() % n); }
};

// Exact 10^n by repeated multiplication, where n = 0 gives 1. Exponents here stay small, so the
// loop is cheap.
Big pow10(unsigned n) {
  Big v = 1;
  for (unsigned i = 0; i < n; ++i) v *= 10;
  return v;
}

// The same bound as kMax, as a big integer for the models.
const Big kBigMax = (Big(1) << 96) - 1;

std::string digits(Rng& g, size_t n) {
  std::string s;
  // A digit is '0' with chance 1/3 + 2/3 · 1/10 = 0.4, so leading zeros, trailing zeros and zero
  // runs are common.
  for (size_t i = 0; i < n; ++i) s.push_back(char('0' + (g.below(3) == 0 ? 0 : g.below(10))));
  return s;
}

// The expected plain text of digits * 10^exponent with a sign, or nothing when no coefficient below
// 2^96 with at most 28 places holds it exactly.
std::optional<std::string> expected_plain(bool negative, const Big& value, long exponent) {
  // Zero is "0" for any sign or exponent, matching the "-0" and "0e999999999999999" table cases.
  if (value == 0) return std::string("0");
  Big v = value;
  // Moves trailing zeros of the coefficient into the exponent to reach the canonical form: value
  // 1500 with exponent -3 becomes 15 with -1, printed "1.5".
  while (v % 10 == 0) {
    v /= 10;
    ++exponent;
  }
  if (exponent >= 0) {
    // Any v >= 1 times 10^29 already exceeds 2^96 - 1, so this cutoff only saves building huge
    // powers. The check on the next lines gives the same answer.
    if (exponent > 40) return std::nullopt;
    v *= pow10(unsigned(exponent));
    exponent = 0;
  }
  // Trailing zeros are gone, so more than 28 remaining places cannot be written with 28.
  if (v > kBigMax || -exponent > 28) return std::nullopt;
  std::string d = v.str();
  size_t places = size_t(-exponent);
  // Pads so at least one digit precedes the point: v = 5 with 3 places becomes "0005", then
  // "0.005".
  if (d.size() <= places) d.insert(0, places - d.size() + 1, '0');
  if (places > 0) d.insert(d.size() - places, ".");
  // A minus sign appears only on nonzero values, because zero returned earlier.
  return (negative ? "-" : "") + d;
}

// Each text is a random sign, 0-31 integer digits, 0-33 fraction digits, an optional point and
// sometimes an exponent in [-35, 34]. The exact value is those digits as an integer times
// 10^exponent. parse_decimal must accept exactly when expected_plain does, and give the same text.
TEST(DecimalParse, RandomTextsMatchExactArithmetic) {
  Rng g{11};
  for (int i = 0; i < 20000; ++i) {
    std::string sign = g.below(3) == 0 ? "-" : g.below(4) == 0 ? "+" : "";
    std::string int_part = digits(g, g.below(32)), frac = digits(g, g.below(34));
    // With no fraction digits, a bare trailing point such as "5." still appears one time in four.
    bool point = !frac.empty() || g.below(4) == 0;
    // Guarantees a digit, so the text is never "", "." or a lone sign, which are refused.
    if (int_part.empty() && frac.empty()) int_part = "0";
    std::string text = sign + int_part + (point ? "." + frac : "");
    // The digits read as one integer carry one place per fraction digit.
    long exponent = -long(frac.size());
    if (g.below(3) == 0) {
      long e = long(g.below(70)) - 35;
      text += (g.below(2) ? "e" : "E") +
              std::string(e < 0        ? "-"
                          : g.below(2) ? "+"
                                       : "") +
              std::to_string(std::abs(e));
      exponent += e;
    }
    std::string all = int_part + frac;
    size_t nz = all.find_first_not_of('0');  // a leading zero would be read as octal
    Big value(nz == std::string::npos ? std::string("0") : all.substr(nz));
    auto want = expected_plain(sign == "-", value, exponent);
    auto got = parse_decimal(text);
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      ASSERT_EQ(got->to_plain_text(), *want) << text;
    }
  }
}

// Each decimal is a small coefficient, one within 2 of the maximum, or a wide random one, with
// scale 0-28 and a random sign. The model lifts a, b and the tolerance to the largest scale s and
// compares integers. A difference above kBigMax · 10^s means the real difference exceeds 2^96 - 1.
TEST(DecimalTolerance, RandomPairsMatchExactArithmetic) {
  Rng g{5};
  auto random_decimal = [&](Big& scaled, unsigned& scale) {
    // Coefficients near the boundaries as well as small ones.
    Big c;
    switch (g.below(3)) {
      case 0:
        c = Big(g.below(1000));
        break;
      case 1:
        c = kBigMax - Big(g.below(3));
        break;
      default:
        // Joins two draws into one wide coefficient; the modulo keeps it within 2^96 - 1.
        c = (Big(g.next()) << 48 | Big(g.next() & 0xFFFFFFFFFFFFull)) % (kBigMax + 1);
    }
    scale = unsigned(g.below(29));
    bool negative = g.below(2) == 0;
    // scaled is the signed coefficient at the decimal's own scale. A negative draw with c = 0
    // gives minus zero on the Decimal side but plain zero here.
    scaled = negative ? Big(-c) : c;
    return Decimal(negative, static_cast<Decimal::u128>(c), scale);
  };
  for (int i = 0; i < 20000; ++i) {
    Big a, b, t;
    unsigned sa, sb, st;
    Decimal da = random_decimal(a, sa), db = random_decimal(b, sb), dt = random_decimal(t, st);
    // Negative tolerances are covered by the fixed table; here the tolerance is rebuilt with the
    // same coefficient and scale but no sign.
    if (t < 0) {  // tolerances are never below zero here
      t = -t;
      dt = Decimal(false, dt.coefficient(), dt.scale());
    }
    // Copying a onto b makes the difference exactly zero, which must come out kEqual for any
    // tolerance of zero or more.
    if (g.below(4) == 0) {  // equal values and near ties at the tolerance
      db = da;
      b = a;
      sb = sa;
    }
    unsigned s = std::max({sa, sb, st});
    Big diff = abs(a * pow10(s - sa) - b * pow10(s - sb));
    Big tol = t * pow10(s - st);
    // The range test comes first, so an out-of-range difference is reported even when the
    // tolerance would admit it, as in the fixed table.
    WithinTolerance want = diff > kBigMax * pow10(s) ? WithinTolerance::kDifferenceOutOfRange
                           : diff <= tol             ? WithinTolerance::kEqual
                                                     : WithinTolerance::kDifferent;
    ASSERT_EQ(within_tolerance(da, db, dt), want)
        << da.to_plain_text() << " " << db.to_plain_text() << " " << dt.to_plain_text();
  }
}

}  // namespace
}  // namespace qd::engine
