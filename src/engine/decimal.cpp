#include "engine/decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

namespace qd::engine {
namespace {

using u128 = Decimal::u128;
using u256 = boost::multiprecision::uint256_t;

constexpr unsigned kMaxDigits = 29;  // 2^96 - 1 has 29 decimal digits

constexpr u128 pow10_u128(unsigned n) {
  u128 v = 1;
  for (unsigned i = 0; i < n; ++i) v *= 10;
  return v;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A mantissa split into its parts: sign, integer digits and fraction digits (views into the text).
struct Mantissa {
  bool negative = false;
  std::string_view int_digits;
  std::string_view frac_digits;
};

// Optional sign, digits with at most one point, at least one digit, nothing else.
std::optional<Mantissa> split_mantissa(std::string_view t) {
  Mantissa m;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    m.negative = t[i] == '-';
    ++i;
  }
  size_t int_begin = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  m.int_digits = t.substr(int_begin, i - int_begin);
  if (i < t.size() && t[i] == '.') {
    ++i;
    size_t frac_begin = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    m.frac_digits = t.substr(frac_begin, i - frac_begin);
  }
  if (i != t.size() || (m.int_digits.empty() && m.frac_digits.empty())) return std::nullopt;
  return m;
}

// Builds the exact value digits * 10^exponent (exponent already includes the fraction length), or
// nothing when it cannot be held with a 96-bit coefficient and at most 28 places.
std::optional<Decimal> build(const Mantissa& m, int64_t exponent) {
  // Significant digits: the integer and fraction digits together, without leading zeros; trailing
  // zeros move into the exponent.
  auto digit_at = [&](size_t k) {
    return k < m.int_digits.size() ? m.int_digits[k] : m.frac_digits[k - m.int_digits.size()];
  };
  size_t total = m.int_digits.size() + m.frac_digits.size();
  size_t first = 0;
  while (first < total && digit_at(first) == '0') ++first;
  if (first == total) return Decimal(m.negative, 0, 0);
  size_t last = total;
  while (digit_at(last - 1) == '0') {
    --last;
    ++exponent;
  }
  size_t count = last - first;
  if (count > kMaxDigits) return std::nullopt;
  u128 coefficient = 0;
  for (size_t k = first; k < last; ++k) coefficient = coefficient * 10 + u128(digit_at(k) - '0');
  if (exponent >= 0) {
    if (count + static_cast<uint64_t>(exponent) > kMaxDigits) return std::nullopt;
    coefficient *= pow10_u128(static_cast<unsigned>(exponent));
    if (coefficient > Decimal::kMaxCoefficient) return std::nullopt;
    return Decimal(m.negative, coefficient, 0);
  }
  if (coefficient > Decimal::kMaxCoefficient || -exponent > int64_t(Decimal::kMaxScale)) {
    return std::nullopt;
  }
  return Decimal(m.negative, coefficient, static_cast<unsigned>(-exponent));
}

}  // namespace

void Decimal::append_plain_text(std::string& out) const {
  char digits[40];
  size_t n = 0;
  u128 c = coefficient_;
  do {
    digits[n++] = static_cast<char>('0' + unsigned(c % 10));
    c /= 10;
  } while (c != 0);
  // digits[] holds the coefficient least significant first; pad so there is one integer digit.
  while (n < size_t(scale_) + 1) digits[n++] = '0';
  // Trailing fraction zeros are not written.
  size_t low = 0;
  while (low < scale_ && digits[low] == '0') ++low;
  if (negative_ && coefficient_ != 0) out.push_back('-');
  for (size_t k = n; k-- > scale_;) out.push_back(digits[k]);
  if (low < scale_) {
    out.push_back('.');
    for (size_t k = scale_; k-- > low;) out.push_back(digits[k]);
  }
}

std::string Decimal::to_plain_text() const {
  std::string out;
  append_plain_text(out);
  return out;
}

std::optional<Decimal> parse_plain_decimal(std::string_view text) {
  auto m = split_mantissa(text);
  if (!m) return std::nullopt;
  return build(*m, -static_cast<int64_t>(m->frac_digits.size()));
}

std::optional<Decimal> parse_scientific_decimal(std::string_view text) {
  size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  auto m = split_mantissa(text.substr(0, e));
  if (!m) return std::nullopt;
  std::string_view exp_text = text.substr(e + 1);
  size_t i = 0;
  bool exp_negative = false;
  if (i < exp_text.size() && (exp_text[i] == '+' || exp_text[i] == '-')) {
    exp_negative = exp_text[i] == '-';
    ++i;
  }
  if (i == exp_text.size()) return std::nullopt;
  // Saturate: any exponent this large is beyond the range unless the mantissa is zero.
  constexpr int64_t kExponentCap = 1'000'000'000;
  int64_t exponent = 0;
  for (; i < exp_text.size(); ++i) {
    if (!is_digit(exp_text[i])) return std::nullopt;
    if (exponent < kExponentCap) exponent = exponent * 10 + (exp_text[i] - '0');
  }
  if (exp_negative) exponent = -exponent;
  return build(*m, exponent - static_cast<int64_t>(m->frac_digits.size()));
}

std::optional<Decimal> parse_decimal(std::string_view text) {
  if (auto d = parse_plain_decimal(text)) return d;
  if (text.find_first_of("eE") != std::string_view::npos) return parse_scientific_decimal(text);
  return std::nullopt;
}

namespace {

// |a - b| against t with every value already aligned to one scale, pow10s = 10^scale. No difference
// is within a tolerance below zero.
template <class U>
WithinTolerance tolerance_core(bool na, const U& a, bool nb, const U& b, bool t_negative, const U& t,
                               const U& pow10s) {
  U magnitude = na == nb ? (a > b ? U(a - b) : U(b - a)) : U(a + b);
  const U max = U(Decimal::kMaxCoefficient);
  if (magnitude > max) {
    // The difference as a value is magnitude / 10^scale; beyond 2^96 - 1 it cannot be held.
    U q = magnitude / pow10s;
    if (q > max || (q == max && q * pow10s != magnitude)) {
      return WithinTolerance::kDifferenceOutOfRange;
    }
  }
  return !t_negative && magnitude <= t ? WithinTolerance::kEqual : WithinTolerance::kDifferent;
}

}  // namespace

WithinTolerance within_tolerance(const Decimal& a, const Decimal& b, const Decimal& tolerance) {
  unsigned s = std::max({a.scale(), b.scale(), tolerance.scale()});
  unsigned ka = s - a.scale(), kb = s - b.scale(), kt = s - tolerance.scale();
  // Coefficients are below 2^96; shifting by at most 9 places keeps every sum below 2^127.
  if (ka <= 9 && kb <= 9 && kt <= 9) {
    return tolerance_core<u128>(a.negative(), a.coefficient() * pow10_u128(ka), b.negative(),
                                b.coefficient() * pow10_u128(kb), tolerance.below_zero(),
                                tolerance.coefficient() * pow10_u128(kt), pow10_u128(s));
  }
  auto widen = [](u128 v) {
    u256 r = u256(uint64_t(v >> 64));
    r <<= 64;
    r |= u256(uint64_t(v));
    return r;
  };
  return tolerance_core<u256>(a.negative(), widen(a.coefficient()) * widen(pow10_u128(ka)), b.negative(),
                              widen(b.coefficient()) * widen(pow10_u128(kb)), tolerance.below_zero(),
                              widen(tolerance.coefficient()) * widen(pow10_u128(kt)), widen(pow10_u128(s)));
}

}  // namespace qd::engine
