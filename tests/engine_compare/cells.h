// Small cell and rules builders for the engine tests.
#pragma once

#include <optional>
#include <string>

#include "records/records.h"

namespace qd::engine::testing {

// Cell is built as value, kind, formula, so the parameter order here differs from the field order;
// the formula stays absent unless one is given.
inline records::Cell cell(std::string kind, std::string value,
                          std::optional<std::string> formula = std::nullopt) {
  return records::Cell{std::move(value), std::move(kind), std::move(formula)};
}
inline records::Cell num(std::string v) {
  return cell("number", std::move(v));
}
inline records::Cell txt(std::string v) {
  return cell("text", std::move(v));
}
inline records::Cell date(std::string v) {
  return cell("date", std::move(v));
}
inline records::Cell error(std::string v) {
  return cell("error", std::move(v));
}
inline records::Cell blank() {
  return cell("empty", "");
}
// Works on its own copy of the cell and replaces any formula that copy already held.
inline records::Cell with_formula(records::Cell c, std::string formula) {
  c.formula = std::move(formula);
  return c;
}

// Sets header row 1 and data from row 2 on both sides, with tolerance "0"; mappings and switches
// keep the defaults of Rules.
inline records::Rules rules(std::string mode = "position") {
  records::Rules r;
  r.mode = std::move(mode);
  r.header_left = r.header_right = 1;
  r.start_left = r.start_right = 2;
  r.tolerance = "0";
  return r;
}

}  // namespace qd::engine::testing
