// The command argument readers: the input is the argument object of one call. Every key a command
// reads is read with its reader; records that have a writer are written, read again and written again
// to the same text; the edit's cells read one at a time answer what the whole reader answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.h"
#include "fuzz/support.h"
#include "records/records_json.h"

namespace {

using namespace qd;

template <class T, class Reader, class Writer>
void round_trip(const T& value, Reader reader, Writer writer, std::string_view what) {
  std::string once;
  writer(once, value);
  json::Cursor c(once);
  auto again = reader(c);
  fuzz::require(again.ok(), what, once);
  std::string twice;
  writer(twice, *again);
  fuzz::require(once == twice, what, once + "\n" + twice);
}

void rules_json(std::string& out, const records::Rules& r) {
  records::rules_to_json(out, r);
}
void cells_json(std::string& out, const std::vector<std::vector<records::Cell>>& rows) {
  records::cell_rows_to_json(out, rows);
}
Result<std::vector<std::vector<records::Cell>>> cells_from(json::Cursor& c) {
  auto e = records::edit_request_from_json(c);
  if (!e) return std::move(e).take_error();
  return std::move(e->values);
}

// The edit request read whole, and read as the edit command reads it: its head, then its cells one at
// a time.
void compare_edit_readers(std::string_view raw) {
  json::Cursor whole_at(raw);
  auto whole = records::edit_request_from_json(whole_at);
  json::Cursor head_at(raw);
  std::string_view values;
  auto head = records::edit_request_head_from_json(head_at, values);
  if (!head) {
    fuzz::require(!whole.ok() && whole.error() == head.error(), "the head fails as the whole request",
                  head.error());
    return;
  }
  records::CellRowsReader cells(values);
  std::vector<std::vector<records::Cell>> rows;
  std::string fault;
  for (;;) {
    auto row = cells.next_row();
    if (!row) {
      fault = row.error();
      break;
    }
    if (!*row) break;
    rows.emplace_back();
    records::Cell cell;
    for (;;) {
      auto more = cells.next_cell(cell);
      if (!more) {
        fault = more.error();
        break;
      }
      if (!*more) break;
      rows.back().push_back(cell);
    }
    if (!fault.empty()) break;
  }
  if (!fault.empty()) {
    fuzz::require(!whole.ok() && whole.error() == fault, "a cell fails as the whole request", fault);
    return;
  }
  fuzz::require(whole.ok() && whole->values == rows && whole->action == head->action &&
                    whole->row == head->row && whole->col == head->col && whole->count == head->count &&
                    whole->version == head->version,
                "the cells read one at a time are the whole request's");
  records::CellRowsReader skipped(values);
  fuzz::require(skipped.skip_rest().ok(), "cells that read can be passed over");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  commands::ArgReader a("fuzz", text, false);
  (void)a.required("path", json::read_text);
  (void)a.optional("sheet", json::read_text);
  (void)a.required("header", json::read_size);
  (void)a.optional("frozenRows", json::read_size);
  (void)a.required("version", json::read_u64);
  (void)a.required("current", json::read_i64);
  (void)a.required("aligned", json::read_boolean);
  (void)a.required("sides", json::read_text_list);
  (void)a.required("sources", records::sources_from_json);
  (void)a.required("sheets", records::export_sheets_from_json);
  (void)a.required("append", records::append_from_json);
  if (auto rules = a.required("rules", records::rules_from_json))
    round_trip(*rules, records::rules_from_json, rules_json, "rules");
  if (auto request = a.required("request", records::edit_request_from_json)) {
    round_trip(
        request->values,
        [](json::Cursor& c) -> Result<std::vector<std::vector<records::Cell>>> {
          std::string wrapped =
              "{\"action\":\"cells\",\"row\":0,\"col\":0,\"count\":0,\"version\":0,\"values\":" +
              std::string(c.raw_value()) + "}";
          json::Cursor w(wrapped);
          return cells_from(w);
        },
        cells_json, "cells");
  }
  // The request's raw text, as the edit command gets it.
  (void)a.required("request", [](json::Cursor& c) -> Result<bool> {
    compare_edit_readers(c.raw_value());
    return true;
  });
  return 0;
}
