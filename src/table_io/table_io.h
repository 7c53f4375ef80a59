// Reading a worksheet as a table and exporting result tables to a new workbook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/sheet_model.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::table_io {

// The `DataTable` answer, written straight to JSON text (a large sheet never becomes a tree); long
// texts that repeat are written once, in the shared form of json_writer.h. A table whose texts, each
// repeated long one counted once, pass what a page can hold is refused, naming the sheet and the
// limit, as soon as the count passes it.
Result<records::JsonText> read_table(const std::string& path, const std::optional<std::string>& sheet,
                                     size_t header);
// The table in columns, each distinct cell once, as the desktop host hands it to the page
// (frontend/src/bridge/tableColumns.ts reads it): four texts in json::framed_parts. Refused as
// read_table refuses; the texts counted against the budget are the distinct ones it sends.
Result<std::string> read_table_columns(const std::string& path, const std::optional<std::string>& sheet,
                                       size_t header);
// The text budget of one table in bytes (0: the built-in 512 MB). For tests.
void set_text_budget(uint64_t bytes);
uint64_t text_budget();
// The refusal of a table whose texts pass the budget.
std::string text_budget_refusal(const std::string& sheet, uint64_t budget);
// A column's label: the header cell's value as it is, or the column letters when it is empty.
std::string header_label(const engine::SheetModel& model, size_t header, size_t col);
// A JSON array of texts.
void put_strings(std::string& out, const std::vector<std::string>& items);
// What both forms of the table answer open with: `{"path":…,"active":…,"sheets":[…],"headers":[…]`.
void put_table_head(std::string& out, const std::string& path, const std::string& active,
                    const std::vector<std::string>& sheets, const engine::SheetModel& model, size_t header);

// `sources`: files the target must not replace. `unchanged`: files the tables were made from, each
// with the fingerprint it was read with; a changed one refuses the export before anything is written.
Result<void> export_tables(const std::string& path, const std::vector<std::string>& sources,
                           const std::vector<records::ExportSheet>& sheets,
                           const std::vector<records::Source>& unchanged = {});

}  // namespace qd::table_io
