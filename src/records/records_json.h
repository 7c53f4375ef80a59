// JSON writers of every record of the command interface, and readers of the records that arrive as
// arguments. Writers append compact JSON with every field in declared order; readers accept the object
// or the array form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "records/records.h"

namespace qd::records {

void cell_to_json(std::string& out, const Cell& v);
// A cell from the texts of its fields, so that a stored cell is written without being copied first.
void cell_fields_to_json(std::string& out, std::string_view value, std::string_view kind,
                         const std::optional<std::string_view>& formula);
void row_to_json(std::string& out, const Row& v);
void column_to_json(std::string& out, const Column& v);
void merge_range_fields_to_json(std::string& out, const MergeRange& v);  // the four members only
void mapping_to_json(std::string& out, const Mapping& v);
void rules_to_json(std::string& out, const Rules& v);
void field_diff_to_json(std::string& out, const FieldDiff& v);
void result_row_to_json(std::string& out, const ResultRow& v);
void text_file_to_json(std::string& out, const TextFile& v);
void meta_to_json(std::string& out, const Meta& v);
void merged_cell_to_json(std::string& out, const MergedCell& v);
void view_row_to_json(std::string& out, const ViewRow& v);
// The same with the list of cells written by `cells` in place of `v.cells`.
void view_row_to_json(std::string& out, const ViewRow& v, const std::function<void(std::string&)>& cells);
void page_to_json(std::string& out, const Page& v);
void summary_to_json(std::string& out, const Summary& v);
void source_change_to_json(std::string& out, const SourceChange& v);
void data_table_to_json(std::string& out, const DataTable& v);
void document_to_json(std::string& out, const Document& v);
void block_to_json(std::string& out, const Block& v);
void word_cell_to_json(std::string& out, const WordCell& v);
void example_paths_to_json(std::string& out, const ExamplePaths& v);
void demo_books_to_json(std::string& out, const DemoBooks& v);

// Lists of cells as rows of a table: [[cell,...],...].
void cell_rows_to_json(std::string& out, const std::vector<std::vector<Cell>>& rows);

Result<Cell> cell_from_json(json::Cursor& c);
Result<Mapping> mapping_from_json(json::Cursor& c);
Result<Rules> rules_from_json(json::Cursor& c);
Result<EditRequest> edit_request_from_json(json::Cursor& c);
Result<ExportSheet> export_sheet_from_json(json::Cursor& c);
Result<Source> source_from_json(json::Cursor& c);
Result<std::vector<Source>> sources_from_json(json::Cursor& c);
Result<Append> append_from_json(json::Cursor& c);
Result<std::vector<ExportSheet>> export_sheets_from_json(json::Cursor& c);

// Reads a block of cells (a list of lists of `Cell`) one cell at a time, with the faults the whole
// reader gives, so that a command can check each cell as it arrives and stop at the first one it
// refuses without building the rest. After a fault the reader is not used again.
class CellRowsReader {
 public:
  // `at`: a cursor at the block, within a validated argument text.
  explicit CellRowsReader(const json::Cursor& at) : c_(at) {}
  explicit CellRowsReader(std::string_view text) : c_(text) {}
  // Moves to the next list (reading what is left of the current one); false after the last.
  Result<bool> next_row();
  // Reads the next cell of the current list into `cell`; false after its last.
  Result<bool> next_cell(Cell& cell);
  // Reads what is left, keeping nothing: the first fault.
  Result<void> skip_rest();
  // Past the block once the last list was left.
  const json::Cursor& cursor() const { return c_; }

 private:
  enum class At { start, between_rows, in_row, end };
  json::Cursor c_;
  At at_ = At::start;
};

// An `EditRequest` without its `values`: their raw text is left in `values` for the command to read
// with a `CellRowsReader`. A fault of the request answers what the whole reader answers: when the
// values come before it in the text, a fault inside them comes first.
Result<EditRequest> edit_request_head_from_json(json::Cursor& c, std::string_view& values);

// Convenience: the JSON text of one record.
template <class T, class W>
std::string to_json_text(const T& v, W writer) {
  std::string out;
  writer(out, v);
  return out;
}

}  // namespace qd::records
