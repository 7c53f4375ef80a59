/*
 * Turns cell values into comparable keys and compares them under the rules. CellNormalizer holds
 * the rule flags and the parsed tolerance. make_key turns one cell into a kind word plus a body or
 * exact decimal, trimming Unicode white space and lower-casing first when asked. compare_keys
 * decides equality, numerically within the tolerance when both keys are numbers, otherwise as
 * "kind:body" text. compare shortcuts identical plain cells before building keys, reports a
 * failing cell as a fault naming its side, and fault_message words that fault.
 */
#include "engine/normalize.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

namespace qd::engine {
namespace {

// Byte length of the White_Space character at the start of `t`, or 0.
size_t white_space_at_start(std::string_view t) {
  if (t.empty()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
  unsigned char c = b(0);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && t.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (t.size() < 3) return 0;
  unsigned char c1 = b(1), c2 = b(2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
    // A third byte below 0x80 cannot continue a UTF-8 sequence, so those matches of the range test
    // give 0.
    return c2 >= 0x80 ? 3 : 0;  // U+2000..200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

// Byte length of the White_Space character at the end of `t`, or 0.
size_t white_space_at_end(std::string_view t) {
  if (t.empty()) return 0;
  unsigned char last = static_cast<unsigned char>(t.back());
  // An ASCII last byte can only end a one-byte character; otherwise the last two, then the last
  // three bytes are tried as one whole character.
  if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (t.size() >= 2 && white_space_at_start(t.substr(t.size() - 2)) == 2) return 2;
  if (t.size() >= 3 && white_space_at_start(t.substr(t.size() - 3)) == 3) return 3;
  return 0;
}

const UCaseMap* root_case_map() {
  // Opened once with the root locale; a failed open leaves null, which append_lower treats as ICU
  // being unavailable, and the unique_ptr closes the map at exit.
  static const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(U_SUCCESS(status) ? m : nullptr, ucasemap_close);
  }();
  return map.get();
}

bool is_number_prefix(std::string_view p) {
  return p == "number";
}

// Lower-cases `body` when needed; returns the view of the result (the body itself, or `scratch`).
std::string_view lower_view(std::string_view body, std::string& scratch) {
  bool ascii = true, upper = false;
  for (char ch : body) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  // Lower-case ASCII is returned as is, uncopied; anything else is lower-cased into scratch, whose
  // earlier contents are lost, and the view stays valid only while scratch is unchanged.
  if (ascii && !upper) return body;
  scratch.clear();
  append_lower(body, scratch);
  return scratch;
}

}  // namespace

CompareKind compare_kind_of(std::string_view word) {
  if (word == "text") return CompareKind::text;
  if (word == "number") return CompareKind::number;
  if (word == "date") return CompareKind::date;
  return CompareKind::automatic;
}

// Strips one White_Space character at a time from each end until none is left; only the view
// shrinks.
std::string_view trim_white_space(std::string_view text) {
  while (size_t n = white_space_at_start(text)) text.remove_prefix(n);
  while (size_t n = white_space_at_end(text)) text.remove_suffix(n);
  return text;
}

void append_lower(std::string_view text, std::string& out) {
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (char ch : text) out.push_back(ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch);
    return;
  }
  const UCaseMap* map = root_case_map();
  // Text too long for ICU's 32-bit lengths at three output bytes per input byte is also kept
  // unchanged.
  if (map == nullptr || text.size() > size_t(INT32_MAX / 3)) {
    out.append(text);  // ICU unavailable: keep the text rather than fail the comparison
    return;
  }
  size_t base = out.size();
  // Lower-casing UTF-8 can lengthen it, so the first try allows three bytes per input byte plus
  // 16; on overflow ICU reports the size needed and the second try uses exactly that.
  int32_t capacity = static_cast<int32_t>(text.size() * 3 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(base + size_t(capacity));
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data() + base, capacity, text.data(),
                                     static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = n;
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(base + size_t(n));
    return;
  }
  // A failure or second overflow drops the partly written buffer, so out ends with the unchanged
  // text.
  out.resize(base);
  out.append(text);
}

std::string to_lower(std::string_view text) {
  std::string out;
  append_lower(text, out);
  return out;
}

std::string fault_message(CellFault fault, const CellView& cell) {
  switch (fault) {
    case CellFault::none:
      return {};
    case CellFault::formula_cache:
      return "公式缓存缺失或编辑后失效";
    case CellFault::excel_error:
      return "Excel错误：" + std::string(cell.value);
    case CellFault::not_date:
      return "请选择Excel日期类型；文本日期需先转换";
    case CellFault::number_parse:
      return "数值解析失败";
    case CellFault::number_range:
      return "数值超出精确比较范围";
    case CellFault::difference_range:
      return "数值差超出精确比较范围";
    case CellFault::tolerance:
      return "容差必须是非负数";
  }
  return {};
}

void KeyView::append_body(std::string& out) const {
  if (number) {
    number->append_plain_text(out);
  } else {
    out.append(body);
  }
}

void KeyView::append_text(std::string& out) const {
  out.append(prefix);
  out.push_back(':');
  append_body(out);
}

std::string KeyView::text() const {
  std::string out;
  append_text(out);
  return out;
}

CellNormalizer::CellNormalizer(const records::Rules& rules)
    : trim_(rules.trim),
      ignore_case_(rules.ignore_case),
      empty_equal_(rules.empty_equal),
      formula_(rules.formula),
      tolerance_(parse_decimal(rules.tolerance)) {}

CellFault CellNormalizer::make_key(const CellView& cell, CompareKind kind, bool edited, std::string& scratch,
                                   KeyView& key) const {
  key.number.reset();
  if (cell.formula) {
    // With the formula rule, cells with formulas compare by formula text only, whatever their
    // cached values.
    if (formula_) {
      key.prefix = "formula";
      key.body = *cell.formula;
      return CellFault::none;
    }
    // Without it the cached value is compared, unless the cell was edited or its cached value is
    // empty, which faults.
    if (edited || cell.kind == CellKind::empty) return CellFault::formula_cache;
  }
  if (cell.kind == CellKind::error) return CellFault::excel_error;
  if (cell.kind == CellKind::empty) {
    // With empty_equal an empty cell gets the same key as an empty text in text mode, so with trim
    // on it equals a cell of only spaces compared as text.
    key.prefix = empty_equal_ ? "text" : "empty";
    key.body = {};
    return CellFault::none;
  }
  std::string_view body = cell.value;
  if (trim_) body = trim_white_space(body);
  // The body may now view scratch, so each side needs its own scratch buffer for both keys to
  // coexist.
  if (ignore_case_) body = lower_view(body, scratch);
  switch (kind) {
    case CompareKind::number: {
      // Number keys keep the parsed decimal and an empty body; text that does not parse faults.
      auto d = parse_decimal(body);
      if (!d) return CellFault::number_parse;
      key.prefix = "number";
      key.body = {};
      key.number = *d;
      return CellFault::none;
    }
    case CompareKind::text:
      key.prefix = "text";
      break;
    case CompareKind::date:
      if (cell.kind != CellKind::date) return CellFault::not_date;
      key.prefix = "date";
      break;
    case CompareKind::automatic:
      // Automatic mode uses the cell's own kind word as the prefix.
      key.prefix = cell.kind_text;
      break;
  }
  key.body = body;
  return CellFault::none;
}

CellComparison CellNormalizer::compare_keys(const KeyView& a, const KeyView& b) const {
  using O = CellComparison::Outcome;
  if (is_number_prefix(a.prefix) && is_number_prefix(b.prefix)) {
    // Automatic keys of number cells carry only text, parsed here; text that cannot be held
    // exactly faults as out of range on that side.
    std::optional<Decimal> x = a.number ? a.number : parse_decimal(a.body);
    if (!x) return {O::fault, CellFault::number_range, true};
    std::optional<Decimal> y = b.number ? b.number : parse_decimal(b.body);
    if (!y) return {O::fault, CellFault::number_range, false};
    if (!tolerance_) return {O::fault, CellFault::tolerance, true};
    switch (within_tolerance(*x, *y, *tolerance_)) {
      case WithinTolerance::kEqual:
        return {O::equal, CellFault::none, true};
      case WithinTolerance::kDifferent:
        return {O::different, CellFault::none, true};
      case WithinTolerance::kDifferenceOutOfRange:
        return {O::fault, CellFault::difference_range, true};
    }
  }
  // Keys are equal as texts. An unknown kind word may hold a colon, so "x:y" + "z" and "x" + "y:z"
  // are the same key although their parts differ.
  bool same;
  if (a.prefix == b.prefix) {
    same = a.body == b.body;
  } else if (a.prefix.find(':') == std::string_view::npos && b.prefix.find(':') == std::string_view::npos) {
    same = false;  // the first colon ends both prefixes, and they differ
  } else {
    // Only a colon inside a prefix lets differing parts spell the same text, so only then is the
    // full text built.
    same = a.text() == b.text();
  }
  return {same ? O::equal : O::different, CellFault::none, true};
}

CellComparison CellNormalizer::compare(const CellView& left, const CellView& right, CompareKind kind,
                                       bool left_edited, bool right_edited, std::string& left_scratch,
                                       std::string& right_scratch) const {
  using O = CellComparison::Outcome;
  // Two identical plain cells normalise to the same key; only numbers (which may lie beyond the
  // exact range) and the kinds that fault need the full path.
  if (!left.formula && !right.formula && left.kind == right.kind && left.value == right.value &&
      (kind == CompareKind::automatic || kind == CompareKind::text)) {
    switch (left.kind) {
      case CellKind::text:
      case CellKind::boolean:
      case CellKind::date:
      case CellKind::empty:
        // Same kind and value means the same trimmed and lower-cased body, and these kinds cannot
        // fault in automatic or text mode.
        return {O::equal, CellFault::none, true};
      case CellKind::number:
        // The same number text: equal when it is a number within the exact range. Lower-casing
        // cannot turn a text into a number or back, so only trimming matters here.
        if (kind == CompareKind::text || (tolerance_ && !tolerance_->below_zero() &&
                                          parse_decimal(trim_ ? trim_white_space(left.value) : left.value))) {
          return {O::equal, CellFault::none, true};
        }
        break;
      case CellKind::other:
        // Other kinds take their kind word as the prefix, so equal kind words make equal keys.
        if (left.kind_text == right.kind_text) return {O::equal, CellFault::none, true};
        break;
      case CellKind::error:
        break;
    }
  }
  KeyView a, b;
  CellFault fa = make_key(left, kind, left_edited, left_scratch, a);
  // The left cell is keyed and checked first, so when both sides fault only the left fault is
  // reported.
  if (fa != CellFault::none) return {O::fault, fa, true};
  CellFault fb = make_key(right, kind, right_edited, right_scratch, b);
  if (fb != CellFault::none) return {O::fault, fb, false};
  return compare_keys(a, b);
}

std::string CellNormalizer::message(const CellComparison& c, const CellView& left, const CellView& right) {
  return fault_message(c.fault, c.fault_on_left ? left : right);
}

// The view borrows the cell's strings, so the cell must outlive it and any key built from it.
CellView view_of(const records::Cell& cell) {
  CellView v;
  v.kind = kind_of(cell.kind);
  v.kind_text = cell.kind;
  v.value = cell.value;
  if (cell.formula) v.formula = std::string_view(*cell.formula);
  return v;
}

Result<std::string> normalize_cell_key(const records::Cell& cell, const records::Rules& rules,
                                       std::string_view kind, bool edited) {
  CellNormalizer n(rules);
  CellView v = view_of(cell);
  std::string scratch;
  KeyView key;
  CellFault f = n.make_key(v, compare_kind_of(kind), edited, scratch, key);
  if (f != CellFault::none) return err(fault_message(f, v));
  // The key text joins prefix and body with a colon; a number key prints its plain decimal, so
  // "1.50" keyed as number gives "number:1.5".
  return key.text();
}

Result<bool> compare_cells(const records::Cell& left, const records::Cell& right, const records::Rules& rules,
                           std::string_view kind, bool left_edited, bool right_edited) {
  CellNormalizer n(rules);
  CellView l = view_of(left), r = view_of(right);
  std::string ls, rs;
  CellComparison c = n.compare(l, r, compare_kind_of(kind), left_edited, right_edited, ls, rs);
  if (c.outcome == CellComparison::Outcome::fault) return err(CellNormalizer::message(c, l, r));
  return c.outcome == CellComparison::Outcome::equal;
}

}  // namespace qd::engine
