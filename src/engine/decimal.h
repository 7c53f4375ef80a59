// Exact decimal numbers for cell values and tolerances: a sign, a coefficient below 2^96 and a scale
// of 0 to 28 places. Text is read digit by digit; no binary floating point is involved anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd::engine {

class Decimal {
 public:
  using u128 = unsigned __int128;

  static constexpr unsigned kMaxScale = 28;
  // 2^96 - 1, the largest coefficient.
  static constexpr u128 kMaxCoefficient = (u128(1) << 96) - 1;

  Decimal() = default;
  // Requires coefficient <= kMaxCoefficient and scale <= kMaxScale; minus zero is kept as given.
  Decimal(bool negative, u128 coefficient, unsigned scale)
      : coefficient_(coefficient), scale_(static_cast<uint8_t>(scale)), negative_(negative) {}

  bool negative() const { return negative_; }
  u128 coefficient() const { return coefficient_; }
  unsigned scale() const { return scale_; }
  bool is_zero() const { return coefficient_ == 0; }
  // Below zero; minus zero is not.
  bool below_zero() const { return negative_ && coefficient_ != 0; }

  // Plain notation without trailing fraction zeros: 1.50 -> "1.5", 1E3 -> "1000", -0 -> "0".
  std::string to_plain_text() const;
  void append_plain_text(std::string& out) const;

 private:
  u128 coefficient_ = 0;
  uint8_t scale_ = 0;
  bool negative_ = false;
};

// Plain notation: an optional sign, digits with at most one decimal point and at least one digit
// ("12", "+7", ".5", "5."). Extra fraction digits beyond 28 places are accepted only when they are
// zeros; a value that cannot be held exactly is refused rather than rounded.
std::optional<Decimal> parse_plain_decimal(std::string_view text);

// Scientific notation: a plain mantissa, "e" or "E", an optional sign and one or more digits.
std::optional<Decimal> parse_scientific_decimal(std::string_view text);

// Plain notation, falling back to scientific notation when the text holds an "e" or "E".
// No white space is removed.
std::optional<Decimal> parse_decimal(std::string_view text);

// The outcome of testing |a - b| <= tolerance exactly.
enum class WithinTolerance { kEqual, kDifferent, kDifferenceOutOfRange };

// Compares |a - b| with a tolerance. The difference is computed exactly; it is out of range when its
// magnitude exceeds the largest decimal (2^96 - 1), where a checked subtraction fails. A tolerance
// below zero admits no difference (minus zero admits equal values).
WithinTolerance within_tolerance(const Decimal& a, const Decimal& b, const Decimal& tolerance);

}  // namespace qd::engine
