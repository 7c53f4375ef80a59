// The worksheet rewrite of the linked copy: the first bytes give the header row, the number of
// appended columns and rows and the base sheet's column count; then come the appended values and,
// after a NUL byte, the base sheet's text. The text read as it arrives, a few bytes at a time, is
// rewritten as the whole text is; a rewritten sheet is well-formed and holds every cell it had plus
// one per appended value. The auxiliary sheet made of the same values is well-formed too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "link_export/internal/xml_events.h"
#include "link_export/sheet_rewrite.h"
#include "link_export/xml_tools.h"

namespace {

using namespace qd;

// A text that arrives `step` bytes at a time.
class Trickle : public link_export::internal::TextSource {
 public:
  Trickle(std::string_view text, size_t step) : text_(text), step_(step) {}
  const char* data() const override { return text_.data(); }
  size_t wait_past(size_t have, bool& complete) override {
    there_ = std::min(text_.size(), std::max(there_, have) + step_);
    complete = there_ == text_.size();
    return there_;
  }

 private:
  std::string_view text_;
  size_t step_;
  size_t there_ = 0;
};

size_t cells_in(std::string_view xml) {
  auto cells = link_export::scan_xml_elements(xml, "c");
  fuzz::require(cells.ok(), "a rewritten sheet is well-formed", cells.ok() ? "" : cells.error());
  return cells->size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t header = 1 + in.byte() % 8;
  const size_t column_count = 1 + in.byte() % 3;
  const size_t row_count = in.byte() % 6;
  const size_t base_columns = in.byte() % 20;
  const size_t step = 1 + in.byte() % 16;
  auto parts = fuzz::split_parts(in.rest(), 2);
  fuzz::Bytes values(parts[0]);
  auto next_cell = [&] {
    const uint8_t selector = values.byte();
    return fuzz::cell_of(selector, values.take(values.byte() % 6));
  };
  std::vector<std::string> columns;
  for (size_t j = 0; j < column_count; ++j) columns.push_back(fuzz::as_text(values.take(values.byte() % 4)));
  std::vector<std::vector<records::Cell>> rows(row_count);
  for (auto& row : rows) {
    for (size_t j = 0; j < column_count; ++j) row.push_back(next_cell());
  }
  const std::string_view text = parts[1];

  auto whole = link_export::rewrite_master_sheet(text, header, columns, rows, base_columns);
  Trickle trickle(text, step);
  auto scan = link_export::scan_master_sheet(trickle, header);
  std::string arriving;
  std::string fault;
  if (scan) {
    link_export::SheetPieces pieces;
    auto made = link_export::master_sheet_pieces(**scan, text, header, columns, rows, base_columns, pieces);
    if (made) {
      for (auto p : pieces.pieces) arriving += p;
    } else {
      fault = made.error();
    }
  } else {
    fault = scan.error();
  }
  fuzz::require(whole.ok() == fault.empty(), "the text as it arrives rewrites as the whole text",
                whole.ok() ? fault : whole.error());
  if (whole.ok()) {
    fuzz::require(*whole == arriving, "the text as it arrives rewrites to the same text");
    fuzz::require(cells_in(*whole) == cells_in(text) + column_count * (row_count + 1),
                  "a rewritten sheet holds one more cell per appended value");
  }

  records::ExportSheet helper;
  helper.name = "辅助";
  helper.headers = columns;
  helper.rows = rows;
  if (!rows.empty()) helper.rows.back().resize(rows.back().size() / 2);
  auto sheet = link_export::write_helper_sheet(helper);
  if (sheet) {
    size_t cells = helper.headers.size();
    for (const auto& r : helper.rows) cells += r.size();
    fuzz::require(cells_in(*sheet) == cells, "an auxiliary sheet holds one cell per value");
  }
  return 0;
}
