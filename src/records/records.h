// The plain records that cross the command interface. Field order is the order of their JSON form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qd::records {

using u128 = unsigned __int128;

// ---- engine records -------------------------------------------------------------------------------

struct Cell {
  std::string value;
  std::string kind;  // "number", "text", "bool", "date", "error" or "empty" (any text when read)
  std::optional<std::string> formula;  // without the leading "="
  bool operator==(const Cell&) const = default;
};

struct Row {
  std::optional<uint32_t> source;
  std::vector<Cell> cells;
  bool operator==(const Row&) const = default;
};

struct Column {
  uint64_t id = 0;
  std::optional<uint32_t> source;
  bool operator==(const Column&) const = default;
};

struct MergeRange {
  size_t row = 0;
  size_t col = 0;
  size_t end_row = 0;
  size_t end_col = 0;
  bool operator==(const MergeRange&) const = default;
};

struct Mapping {
  uint64_t left = 0;
  uint64_t right = 0;
  bool key = false;
  bool enabled = false;
  std::string kind;
  bool operator==(const Mapping&) const = default;
};

struct Rules {
  std::string mode;
  size_t header_left = 0;
  size_t header_right = 0;
  size_t start_left = 0;
  size_t start_right = 0;
  std::optional<size_t> end_left;
  std::optional<size_t> end_right;
  std::vector<Mapping> mappings;
  uint64_t column_left = 0;
  uint64_t column_right = 0;
  bool trim = false;
  bool ignore_case = false;
  bool empty_equal = false;
  bool ignore_empty = false;
  std::string tolerance;
  bool formula = false;
  bool operator==(const Rules&) const = default;
};

struct FieldDiff {
  std::optional<size_t> left_col;
  std::optional<size_t> right_col;
  std::string label;
  std::optional<Cell> left;
  std::optional<Cell> right;
  std::string status;
  bool operator==(const FieldDiff&) const = default;
};

struct ResultRow {
  std::optional<size_t> left;
  std::optional<size_t> right;
  std::string status;
  std::string label;
  std::vector<FieldDiff> fields;
  std::vector<size_t> left_occurrences;
  std::vector<size_t> right_occurrences;
  std::string reason;
  bool operator==(const ResultRow&) const = default;
};

struct TextFile {
  std::string path;
  std::string name;
  std::string text;
  std::string encoding;
  bool bom = false;
  std::string newline;
  uint64_t size = 0;
  uint64_t modified = 0;
  std::string fingerprint;
  bool operator==(const TextFile&) const = default;
};

// ---- workspace records ----------------------------------------------------------------------------

struct MergedCell {
  MergeRange range;
  Cell cell;
  bool operator==(const MergedCell&) const = default;
};

struct Meta {
  std::vector<MergedCell> merges;
  std::string path;
  std::string name;
  std::vector<std::string> sheets;
  std::string active;
  uint64_t size = 0;
  uint64_t modified = 0;
  size_t rows = 0;
  std::vector<Column> columns;
  std::vector<std::string> headers;
  uint64_t version = 0;
  bool dirty = false;
  size_t undo = 0;
  size_t redo = 0;
  bool operator==(const Meta&) const = default;
};

struct ViewRow {
  size_t index = 0;
  std::optional<size_t> row;
  std::optional<uint32_t> source;
  std::vector<Cell> cells;
  std::string status;
  std::vector<size_t> fields;
  std::string label;
  bool operator==(const ViewRow&) const = default;
};

struct Page {
  size_t total = 0;
  std::vector<ViewRow> rows;
  bool operator==(const Page&) const = default;
};

struct Summary {
  std::map<std::string, size_t> counts;  // written in ascending byte order of the keys
  size_t total = 0;
  u128 elapsed_ms = 0;
  std::string mode;
  bool operator==(const Summary&) const = default;
};

struct SourceChange {
  std::string side;
  std::string fingerprint;
  bool operator==(const SourceChange&) const = default;
};

struct EditRequest {
  std::string action;
  size_t row = 0;
  size_t col = 0;
  size_t count = 0;
  std::vector<std::vector<Cell>> values;
  uint64_t version = 0;
  bool operator==(const EditRequest&) const = default;
};

// ---- table records --------------------------------------------------------------------------------

struct DataTable {
  std::string path;
  std::string active;
  std::vector<std::string> sheets;
  std::vector<std::string> headers;
  std::vector<std::vector<Cell>> rows;
  size_t header = 0;
  std::string fingerprint;
  bool operator==(const DataTable&) const = default;
};

struct ExportSheet {
  std::string name;
  std::vector<std::string> headers;
  std::vector<std::vector<Cell>> rows;
  // Set by the argument reader when the sheet has more headers, rows or cells in a row than a
  // worksheet holds: its reading stopped there, `headers` and `rows` are left empty, and the exports
  // refuse it with their own limit message where they would have refused it whole.
  bool beyond_sheet_limits = false;
  bool operator==(const ExportSheet&) const = default;
};

struct Source {
  std::string path;
  std::string fingerprint;
  bool operator==(const Source&) const = default;
};

struct Append {
  std::string source;
  std::string sheet;
  size_t header = 0;
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
  std::vector<Source> sources;
  bool operator==(const Append&) const = default;
};

// ---- Word records ---------------------------------------------------------------------------------

struct WordCell {
  std::string text;
  size_t span = 1;
  std::string vertical;  // "" when in no vertical merge, else the role ("restart", "continue", ...)
  bool operator==(const WordCell&) const = default;
};

struct Block {
  std::string id;
  std::string kind;  // "paragraph", "table", "resource" or "link"
  std::string text;
  bool heading = false;
  std::vector<std::vector<WordCell>> rows;
  bool operator==(const Block&) const = default;
};

struct Document {
  std::string path;
  std::string fingerprint;
  std::vector<Block> blocks;
  std::vector<std::string> warnings;
  bool operator==(const Document&) const = default;
};

// ---- plain maps -----------------------------------------------------------------------------------

// Role to path; the members are written in this order (readers look them up by key).
using ExamplePaths = std::vector<std::pair<std::string, std::string>>;

struct DemoBooks {
  Meta left;
  Meta right;
};

// An answer already written as JSON text (large answers are written straight to text).
struct JsonText {
  std::string text;
};

}  // namespace qd::records
