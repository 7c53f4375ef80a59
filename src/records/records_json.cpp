#include "records/records_json.h"

#include "records/page_path.h"

#include <functional>

namespace qd::records {

using json::put_bool;
using json::put_key;
using json::put_null;
using json::put_path;
using json::put_string;
using json::put_u64;

namespace {

// Writes "[", then each element through `each` with commas between, then "]". An empty list gives
// "[]".
template <class T, class F>
void put_list(std::string& out, const std::vector<T>& list, F&& each) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    each(out, list[i]);
  }
  out += ']';
}

// Writes one string element of a list of std::string (for sheets, headers, warnings) through
// put_string.
void put_text(std::string& out, const std::string& s) {
  put_string(out, s);
}
// Writes size_t list elements such as row indexes through put_u64.
void put_size(std::string& out, size_t v) {
  put_u64(out, v);
}

// An empty optional is written as null, otherwise the value goes through `each`.
template <class T, class F>
void put_opt(std::string& out, const std::optional<T>& v, F&& each) {
  if (v)
    each(out, *v);
  else
    put_null(out);
}

void put_opt_u64(std::string& out, const std::optional<uint64_t>& v) {
  if (v)
    put_u64(out, *v);
  else
    put_null(out);
}
// The 32-bit value is widened to 64 bits for put_u64.
void put_opt_u32(std::string& out, const std::optional<uint32_t>& v) {
  if (v)
    put_u64(out, *v);
  else
    put_null(out);
}

}  // namespace

// ---- writers -----------------------------------------------------------------------------------

void cell_fields_to_json(std::string& out, std::string_view value, std::string_view kind,
                         const std::optional<std::string_view>& formula) {
  // Takes views rather than a Cell, so cell parts held elsewhere come out in the same form. The
  // members are always value, kind and formula, in that order, and formula is null when absent.
  out += "{\"value\":";
  put_string(out, value);
  out += ",\"kind\":";
  put_string(out, kind);
  out += ",\"formula\":";
  if (formula)
    put_string(out, *formula);
  else
    put_null(out);
  out += '}';
}

void cell_to_json(std::string& out, const Cell& v) {
  cell_fields_to_json(out, v.value, v.kind,
                      v.formula ? std::optional<std::string_view>(*v.formula) : std::nullopt);
}

void cell_rows_to_json(std::string& out, const std::vector<std::vector<Cell>>& rows) {
  put_list(out, rows, [](std::string& o, const std::vector<Cell>& r) { put_list(o, r, cell_to_json); });
}

void row_to_json(std::string& out, const Row& v) {
  out += "{\"source\":";
  put_opt_u32(out, v.source);
  out += ",\"cells\":";
  put_list(out, v.cells, cell_to_json);
  out += '}';
}

void column_to_json(std::string& out, const Column& v) {
  out += "{\"id\":";
  put_u64(out, v.id);
  out += ",\"source\":";
  put_opt_u32(out, v.source);
  out += '}';
}

// Writes the four members without braces, so merged_cell_to_json can put them in the same object
// as "cell": {"row":0,"col":0,"endRow":1,"endCol":2,"cell":{...}}.
void merge_range_fields_to_json(std::string& out, const MergeRange& v) {
  out += "\"row\":";
  put_u64(out, v.row);
  out += ",\"col\":";
  put_u64(out, v.col);
  out += ",\"endRow\":";
  put_u64(out, v.end_row);
  out += ",\"endCol\":";
  put_u64(out, v.end_col);
}

void mapping_to_json(std::string& out, const Mapping& v) {
  out += "{\"left\":";
  put_u64(out, v.left);
  out += ",\"right\":";
  put_u64(out, v.right);
  out += ",\"key\":";
  put_bool(out, v.key);
  out += ",\"enabled\":";
  put_bool(out, v.enabled);
  out += ",\"kind\":";
  put_string(out, v.kind);
  out += '}';
}

void rules_to_json(std::string& out, const Rules& v) {
  // The first member is written with the opening brace. Every later one goes through put_key,
  // which adds the comma, so each record writer follows the same pattern.
  out += "{\"mode\":";
  put_string(out, v.mode);
  put_key(out, "headerLeft");
  put_u64(out, v.header_left);
  put_key(out, "headerRight");
  put_u64(out, v.header_right);
  put_key(out, "startLeft");
  put_u64(out, v.start_left);
  put_key(out, "startRight");
  put_u64(out, v.start_right);
  put_key(out, "endLeft");
  put_opt_u64(out, v.end_left);
  put_key(out, "endRight");
  put_opt_u64(out, v.end_right);
  put_key(out, "mappings");
  put_list(out, v.mappings, mapping_to_json);
  put_key(out, "columnLeft");
  put_u64(out, v.column_left);
  put_key(out, "columnRight");
  put_u64(out, v.column_right);
  put_key(out, "trim");
  put_bool(out, v.trim);
  put_key(out, "ignoreCase");
  put_bool(out, v.ignore_case);
  put_key(out, "emptyEqual");
  put_bool(out, v.empty_equal);
  put_key(out, "ignoreEmpty");
  put_bool(out, v.ignore_empty);
  put_key(out, "tolerance");
  put_string(out, v.tolerance);
  put_key(out, "formula");
  put_bool(out, v.formula);
  out += '}';
}

void field_diff_to_json(std::string& out, const FieldDiff& v) {
  out += "{\"leftCol\":";
  put_opt_u64(out, v.left_col);
  put_key(out, "rightCol");
  put_opt_u64(out, v.right_col);
  put_key(out, "label");
  put_string(out, v.label);
  put_key(out, "left");
  put_opt(out, v.left, cell_to_json);
  put_key(out, "right");
  put_opt(out, v.right, cell_to_json);
  put_key(out, "status");
  put_string(out, v.status);
  out += '}';
}

void result_row_to_json(std::string& out, const ResultRow& v) {
  out += "{\"left\":";
  put_opt_u64(out, v.left);
  put_key(out, "right");
  put_opt_u64(out, v.right);
  put_key(out, "status");
  put_string(out, v.status);
  put_key(out, "label");
  put_string(out, v.label);
  put_key(out, "fields");
  put_list(out, v.fields, field_diff_to_json);
  put_key(out, "leftOccurrences");
  put_list(out, v.left_occurrences, put_size);
  put_key(out, "rightOccurrences");
  put_list(out, v.right_occurrences, put_size);
  put_key(out, "reason");
  put_string(out, v.reason);
  out += '}';
}

void text_file_to_json(std::string& out, const TextFile& v) {
  out += "{\"path\":";
  put_path(out, v.path);
  put_key(out, "name");
  put_string(out, v.name);
  put_key(out, "text");
  put_string(out, v.text);
  put_key(out, "encoding");
  put_string(out, v.encoding);
  put_key(out, "bom");
  put_bool(out, v.bom);
  put_key(out, "newline");
  put_string(out, v.newline);
  put_key(out, "size");
  put_u64(out, v.size);
  put_key(out, "modified");
  put_u64(out, v.modified);
  put_key(out, "fingerprint");
  put_string(out, v.fingerprint);
  out += '}';
}

void merged_cell_to_json(std::string& out, const MergedCell& v) {
  out += '{';
  merge_range_fields_to_json(out, v.range);
  put_key(out, "cell");
  cell_to_json(out, v.cell);
  out += '}';
}

void meta_to_json(std::string& out, const Meta& v) {
  out += "{\"merges\":";
  put_list(out, v.merges, merged_cell_to_json);
  put_key(out, "path");
  put_path(out, v.path);
  put_key(out, "name");
  put_string(out, v.name);
  put_key(out, "sheets");
  put_list(out, v.sheets, put_text);
  put_key(out, "active");
  put_string(out, v.active);
  put_key(out, "size");
  put_u64(out, v.size);
  put_key(out, "modified");
  put_u64(out, v.modified);
  put_key(out, "rows");
  put_u64(out, v.rows);
  put_key(out, "columns");
  put_list(out, v.columns, column_to_json);
  put_key(out, "headers");
  put_list(out, v.headers, put_text);
  put_key(out, "version");
  put_u64(out, v.version);
  put_key(out, "dirty");
  put_bool(out, v.dirty);
  put_key(out, "undo");
  put_u64(out, v.undo);
  put_key(out, "redo");
  put_u64(out, v.redo);
  out += '}';
}

void view_row_to_json(std::string& out, const ViewRow& v) {
  // The cells member is written by a callback. This overload passes one that writes v.cells, while
  // a caller may write that member another way.
  view_row_to_json(out, v, [&](std::string& o) { put_list(o, v.cells, cell_to_json); });
}

void view_row_to_json(std::string& out, const ViewRow& v, const std::function<void(std::string&)>& cells) {
  out += "{\"index\":";
  put_u64(out, v.index);
  put_key(out, "row");
  put_opt_u64(out, v.row);
  put_key(out, "source");
  put_opt_u32(out, v.source);
  put_key(out, "cells");
  cells(out);
  put_key(out, "status");
  put_string(out, v.status);
  put_key(out, "fields");
  put_list(out, v.fields, put_size);
  put_key(out, "label");
  put_string(out, v.label);
  out += '}';
}

void page_to_json(std::string& out, const Page& v) {
  out += "{\"total\":";
  put_u64(out, v.total);
  put_key(out, "rows");
  put_list(out, v.rows, [](std::string& o, const ViewRow& r) { view_row_to_json(o, r); });
  out += '}';
}

void summary_to_json(std::string& out, const Summary& v) {
  // The counts map becomes a JSON object written by hand, with a comma before every entry but the
  // first.
  out += "{\"counts\":{";
  bool first = true;
  for (const auto& [k, n] : v.counts) {  // std::map: ascending byte order of the keys
    if (!first) out += ',';
    first = false;
    put_string(out, k);
    out += ':';
    put_u64(out, n);
  }
  out += '}';
  put_key(out, "total");
  put_u64(out, v.total);
  put_key(out, "elapsedMs");
  // The elapsed time is 128 bits wide, so it goes through put_u128.
  json::put_u128(out, v.elapsed_ms);
  put_key(out, "mode");
  put_string(out, v.mode);
  out += '}';
}

void source_change_to_json(std::string& out, const SourceChange& v) {
  out += "{\"side\":";
  put_string(out, v.side);
  put_key(out, "fingerprint");
  put_string(out, v.fingerprint);
  out += '}';
}

void data_table_to_json(std::string& out, const DataTable& v) {
  out += "{\"path\":";
  put_path(out, v.path);
  put_key(out, "active");
  put_string(out, v.active);
  put_key(out, "sheets");
  put_list(out, v.sheets, put_text);
  put_key(out, "headers");
  put_list(out, v.headers, put_text);
  put_key(out, "rows");
  cell_rows_to_json(out, v.rows);
  put_key(out, "header");
  put_u64(out, v.header);
  put_key(out, "fingerprint");
  put_string(out, v.fingerprint);
  out += '}';
}

void word_cell_to_json(std::string& out, const WordCell& v) {
  out += "{\"text\":";
  put_string(out, v.text);
  put_key(out, "span");
  put_u64(out, v.span);
  put_key(out, "vertical");
  put_string(out, v.vertical);
  out += '}';
}

void block_to_json(std::string& out, const Block& v) {
  out += "{\"id\":";
  put_string(out, v.id);
  put_key(out, "kind");
  put_string(out, v.kind);
  put_key(out, "text");
  put_string(out, v.text);
  put_key(out, "heading");
  put_bool(out, v.heading);
  put_key(out, "rows");
  put_list(out, v.rows,
           [](std::string& o, const std::vector<WordCell>& r) { put_list(o, r, word_cell_to_json); });
  out += '}';
}

void document_to_json(std::string& out, const Document& v) {
  out += "{\"path\":";
  put_path(out, v.path);
  put_key(out, "fingerprint");
  put_string(out, v.fingerprint);
  put_key(out, "blocks");
  put_list(out, v.blocks, block_to_json);
  put_key(out, "warnings");
  put_list(out, v.warnings, put_text);
  out += '}';
}

// Roles are written in vector order, and a role that appears twice is written twice.
void example_paths_to_json(std::string& out, const ExamplePaths& v) {
  out += '{';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    put_string(out, v[i].first);
    out += ':';
    put_path(out, v[i].second);
  }
  out += '}';
}

void demo_books_to_json(std::string& out, const DemoBooks& v) {
  out += "{\"left\":";
  meta_to_json(out, v.left);
  out += ",\"right\":";
  meta_to_json(out, v.right);
  out += '}';
}

// ---- readers -----------------------------------------------------------------------------------

namespace {

using json::Cursor;
using json::Type;

// A path the page sends back: the bytes of a path it was given in its escaped form.
Result<std::string> read_path(Cursor& c) {
  // A read error is passed on unchanged. Otherwise an address in the form page_path writes becomes
  // the raw path bytes, and any other text is kept as it stands.
  auto text = json::read_text(c);
  if (!text.ok()) return text;
  return json::path_from_page(*text);
}

// `optional` lets the member be missing, or null, in which case `read` is not called and the
// target keeps its default. `read` reads the member's value and stores it.
struct Field {
  std::string_view key;
  bool optional;
  std::function<Result<void>(Cursor&)> read;
};

// Reads a record from its object form (members matched exactly, unknown ones skipped, repeated ones
// refused, missing required ones named in declared order) or its array form (every field in order).
Result<void> read_record(Cursor& c, std::string_view name, std::string_view length_expectation,
                         const std::vector<Field>& fields) {
  if (c.peek() == Type::Object) {
    std::vector<bool> seen(fields.size(), false);
    c.begin_object();
    std::string key;
    while (c.next_member(key)) {
      size_t i = 0;
      while (i < fields.size() && fields[i].key != key) ++i;
      if (i == fields.size()) {
        c.skip_value();
        continue;
      }
      // A repeated key is refused even when both values are null, because `seen` is set before the
      // null check.
      if (seen[i]) return err(json::duplicate_field(key));
      seen[i] = true;
      if (fields[i].optional && c.peek() == Type::Null) {
        c.read_null();
        continue;
      }
      QD_TRY(fields[i].read(c));
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      // Missing required fields are checked in table order, so a Mapping object holding only
      // "left" reports "right" as missing.
      if (!seen[i] && !fields[i].optional) return err(json::missing_field(fields[i].key));
    }
    return {};
  }
  if (c.peek() == Type::Array) {
    c.begin_array();
    for (size_t i = 0; i < fields.size(); ++i) {
      // The error gives the number of elements found. A Mapping array of 3 elements is reported as
      // length 3 against "struct Mapping with 5 elements".
      if (!c.next_element()) return err(json::invalid_length(i, length_expectation));
      if (fields[i].optional && c.peek() == Type::Null) {
        c.read_null();
        continue;
      }
      QD_TRY(fields[i].read(c));
    }
    size_t length = fields.size();
    // Extra elements are skipped but counted, so a 7-element Mapping array is refused with length
    // 7.
    while (c.next_element()) {
      c.skip_value();
      ++length;
    }
    if (length > fields.size()) return err(json::invalid_length(length, "fewer elements in array"));
    return {};
  }
  // Any other value (a string, a number, null) is refused with the record's name as the expected
  // type.
  return err(json::invalid_type(c, name));
}

template <class T, class R>
std::function<Result<void>(Cursor&)> into(T& target, R reader) {
  // The lambda keeps a reference to `target`. It may run only while that target lives, which holds
  // here because each table is used within the reader that builds it.
  return [&target, reader](Cursor& c) -> Result<void> {
    auto v = reader(c);
    if (!v.ok()) return std::move(v).take_error();
    target = std::move(*v);
    return {};
  };
}

// A list read element by element; an element for which `ends_list` holds is the last one read, the
// rest of the list is passed over unread.
template <class T, class R>
Result<std::vector<T>> read_list(Cursor& c, R reader, bool (*ends_list)(const T&) = nullptr) {
  // Anything but an array is refused, and an error in any element fails the whole list.
  if (c.peek() != Type::Array) return err(json::invalid_type(c, "a sequence"));
  std::vector<T> out;
  c.begin_array();
  while (c.next_element()) {
    auto v = reader(c);
    if (!v.ok()) return std::move(v).take_error();
    out.push_back(std::move(*v));
    if (ends_list && ends_list(out.back())) {
      while (c.next_element()) c.skip_value();
      break;
    }
  }
  return out;
}

Result<std::vector<std::vector<Cell>>> read_cell_rows(Cursor& c) {
  CellRowsReader reader(c);
  std::vector<std::vector<Cell>> rows;
  for (;;) {
    auto row = reader.next_row();
    if (!row.ok()) return std::move(row).take_error();
    if (!*row) {
      // The reader's cursor is copied back only when the block is finished, so `c` ends after the
      // closing bracket.
      c = reader.cursor();
      return rows;
    }
    auto& cells = rows.emplace_back();
    for (;;) {
      Cell cell;
      auto more = reader.next_cell(cell);
      if (!more.ok()) return std::move(more).take_error();
      if (!*more) break;
      cells.push_back(std::move(cell));
    }
  }
}

}  // namespace

// Cells arrive by the million in table exports, so their reader avoids the generic field table.
Result<Cell> cell_from_json(Cursor& c) {
  // An object needs "value" and "kind", while "formula" may be missing or null. An array needs
  // exactly three elements in that order, and its third may be null. Unknown object members are
  // skipped.
  Cell cell;
  bool has_value = false, has_kind = false, has_formula = false;
  auto read_member = [&](std::string_view key, size_t position_in_array) -> Result<void> {
    // SIZE_MAX marks the object form. In the array form the position picks the member; in the
    // object form the key does, and an unknown key gives -1.
    int which = position_in_array != SIZE_MAX ? static_cast<int>(position_in_array)
                : key == "value"              ? 0
                : key == "kind"               ? 1
                : key == "formula"            ? 2
                                              : -1;
    if (which < 0) {
      c.skip_value();
      return {};
    }
    bool& seen = which == 0 ? has_value : which == 1 ? has_kind : has_formula;
    // A second formula member is refused even when the first was null, because `seen` is set
    // before the null check.
    if (seen) return err(json::duplicate_field(key));
    seen = true;
    if (which == 2) {
      if (c.peek() == Type::Null) {
        c.read_null();
        return {};
      }
      auto f = json::read_text(c);
      if (!f.ok()) return std::move(f).take_error();
      cell.formula = std::move(*f);
      return {};
    }
    auto s = json::read_text(c);
    if (!s.ok()) return std::move(s).take_error();
    (which == 0 ? cell.value : cell.kind) = std::move(*s);
    return {};
  };
  if (c.peek() == Type::Object) {
    c.begin_object();
    std::string key;
    while (c.next_member(key)) QD_TRY(read_member(key, SIZE_MAX));
    // When both are missing, "value" is reported.
    if (!has_value) return err(json::missing_field("value"));
    if (!has_kind) return err(json::missing_field("kind"));
    return cell;
  }
  if (c.peek() == Type::Array) {
    static constexpr std::string_view kNames[] = {"value", "kind", "formula"};
    c.begin_array();
    for (size_t i = 0; i < 3; ++i) {
      // ["1","number"] stops at i = 2 and is reported as length 2.
      if (!c.next_element()) return err(json::invalid_length(i, "struct Cell with 3 elements"));
      // kNames gives each position a key, so error texts name the member the same way in both
      // forms.
      QD_TRY(read_member(kNames[i], i));
    }
    size_t length = 3;
    while (c.next_element()) {
      c.skip_value();
      ++length;
    }
    if (length > 3) return err(json::invalid_length(length, "fewer elements in array"));
    return cell;
  }
  return err(json::invalid_type(c, "struct Cell"));
}

Result<Mapping> mapping_from_json(Cursor& c) {
  Mapping m;
  std::vector<Field> f = {
      {"left", false, into(m.left, json::read_u64)},
      {"right", false, into(m.right, json::read_u64)},
      {"key", false, into(m.key, json::read_boolean)},
      {"enabled", false, into(m.enabled, json::read_boolean)},
      {"kind", false, into(m.kind, json::read_text)},
  };
  QD_TRY(read_record(c, "struct Mapping", "struct Mapping with 5 elements", f));
  return m;
}

Result<Rules> rules_from_json(Cursor& c) {
  Rules r;
  // Builds a reader that stores a read_size result into an optional. Null never reaches it,
  // because read_record handles null for optional fields, so an absent or null end stays empty.
  auto opt_size = [](std::optional<size_t>& target) {
    return [&target](Cursor& k) -> Result<void> {
      auto v = json::read_size(k);
      if (!v.ok()) return std::move(v).take_error();
      target = *v;
      return {};
    };
  };
  // The table order is also the required element order of the 16-element array form.
  std::vector<Field> f = {
      {"mode", false, into(r.mode, json::read_text)},
      {"headerLeft", false, into(r.header_left, json::read_size)},
      {"headerRight", false, into(r.header_right, json::read_size)},
      {"startLeft", false, into(r.start_left, json::read_size)},
      {"startRight", false, into(r.start_right, json::read_size)},
      {"endLeft", true, opt_size(r.end_left)},
      {"endRight", true, opt_size(r.end_right)},
      {"mappings", false,
       into(r.mappings, [](Cursor& k) { return read_list<Mapping>(k, mapping_from_json); })},
      {"columnLeft", false, into(r.column_left, json::read_u64)},
      {"columnRight", false, into(r.column_right, json::read_u64)},
      {"trim", false, into(r.trim, json::read_boolean)},
      {"ignoreCase", false, into(r.ignore_case, json::read_boolean)},
      {"emptyEqual", false, into(r.empty_equal, json::read_boolean)},
      {"ignoreEmpty", false, into(r.ignore_empty, json::read_boolean)},
      {"tolerance", false, into(r.tolerance, json::read_text)},
      {"formula", false, into(r.formula, json::read_boolean)},
  };
  QD_TRY(read_record(c, "struct Rules", "struct Rules with 16 elements", f));
  return r;
}

Result<EditRequest> edit_request_head_from_json(Cursor& c, std::string_view& values) {
  EditRequest e;
  bool values_seen = false;
  // The raw text of "values" is kept unread, so the cells are read only after every other member
  // has been read and checked.
  auto keep_values = [&](Cursor& k) -> Result<void> {
    values = k.raw_value();
    values_seen = true;
    return {};
  };
  std::vector<Field> f = {
      {"action", false, into(e.action, json::read_text)},
      {"row", false, into(e.row, json::read_size)},
      {"col", false, into(e.col, json::read_size)},
      {"count", false, into(e.count, json::read_size)},
      {"values", false, keep_values},
      {"version", false, into(e.version, json::read_u64)},
  };
  auto read = read_record(c, "struct EditRequest", "struct EditRequest with 6 elements", f);
  if (!read.ok()) {
    // When the request fails and values was seen, the kept block is still walked cell by cell. If
    // it holds a bad cell, that error is returned instead of the request's.
    if (values_seen) QD_TRY(CellRowsReader(values).skip_rest());
    return std::move(read).take_error();
  }
  return e;
}

Result<EditRequest> edit_request_from_json(Cursor& c) {
  std::string_view values;
  auto e = edit_request_head_from_json(c, values);
  if (!e.ok()) return e;
  // The span points into the text behind `c`, so a fresh cursor over it reads the same bytes after
  // the head is done.
  Cursor v(values);
  auto rows = read_cell_rows(v);
  if (!rows.ok()) return std::move(rows).take_error();
  e->values = std::move(*rows);
  return e;
}

// The room of a worksheet as the exports fill it: a header row and 1,048,575 rows below it, 16,384
// columns.
constexpr size_t kSheetDataRows = 1048575;
constexpr size_t kSheetColumns = 16384;

Result<ExportSheet> export_sheet_from_json(Cursor& c) {
  ExportSheet s;
  // Past a limit nothing more of the sheet's headers or rows is read or kept: the member is passed
  // over from its start.
  auto beyond = [&s](Cursor& k, const Cursor& start) -> Result<void> {
    s.beyond_sheet_limits = true;
    s.headers = {};
    s.rows = {};
    k = start;
    k.skip_value();
    return {};
  };
  auto headers = [&](Cursor& k) -> Result<void> {
    const Cursor start = k;
    // Once the sheet is beyond the limits, a headers or rows member that comes later in the text
    // is skipped unread.
    if (s.beyond_sheet_limits) return beyond(k, start);
    if (k.peek() != Type::Array) return err(json::invalid_type(k, "a sequence"));
    k.begin_array();
    while (k.next_element()) {
      // The check comes before reading, so 16,384 headers are accepted and a 16,385th one triggers
      // the limit.
      if (s.headers.size() == kSheetColumns) return beyond(k, start);
      auto h = json::read_text(k);
      if (!h.ok()) return std::move(h).take_error();
      s.headers.push_back(std::move(*h));
    }
    return {};
  };
  auto rows = [&](Cursor& k) -> Result<void> {
    const Cursor start = k;
    if (s.beyond_sheet_limits) return beyond(k, start);
    CellRowsReader reader(k);
    for (;;) {
      auto row = reader.next_row();
      if (!row.ok()) return std::move(row).take_error();
      if (!*row) break;
      // next_row has already opened the row, so the limit triggers on the 1,048,576th data row and
      // at most 1,048,575 are kept.
      if (s.rows.size() == kSheetDataRows) return beyond(k, start);
      auto& cells = s.rows.emplace_back();
      for (;;) {
        Cell cell;
        auto more = reader.next_cell(cell);
        if (!more.ok()) return std::move(more).take_error();
        if (!*more) break;
        // A row with a 16,385th cell triggers the limit.
        if (cells.size() == kSheetColumns) return beyond(k, start);
        cells.push_back(std::move(cell));
      }
    }
    // The reader's cursor is copied back so `k` ends after the rows array.
    k = reader.cursor();
    return {};
  };
  std::vector<Field> f = {
      {"name", false, into(s.name, json::read_text)},
      {"headers", false, headers},
      {"rows", false, rows},
  };
  QD_TRY(read_record(c, "struct ExportSheet", "struct ExportSheet with 3 elements", f));
  return s;
}

Result<Source> source_from_json(Cursor& c) {
  Source s;
  std::vector<Field> f = {
      {"path", false, into(s.path, read_path)},
      {"fingerprint", false, into(s.fingerprint, json::read_text)},
  };
  QD_TRY(read_record(c, "struct Source", "struct Source with 2 elements", f));
  return s;
}

Result<std::vector<Source>> sources_from_json(Cursor& c) {
  // A list of Source records, each read by source_from_json. Any bad element fails the whole list.
  return read_list<Source>(c, source_from_json);
}

Result<Append> append_from_json(Cursor& c) {
  Append a;
  std::vector<Field> f = {
      {"source", false, into(a.source, read_path)},
      {"sheet", false, into(a.sheet, json::read_text)},
      {"header", false, into(a.header, json::read_size)},
      {"columns", false, into(a.columns, json::read_text_list)},
      {"rows", false, into(a.rows, read_cell_rows)},
      {"sources", false, into(a.sources, sources_from_json)},
  };
  // Rows are read in full by read_cell_rows; the worksheet limits of export_sheet_from_json are
  // not applied here.
  QD_TRY(read_record(c, "struct Append", "struct Append with 6 elements", f));
  return a;
}

// The sheets are exported in order and the first one beyond the sheet limits ends the export, so the
// sheets after it are passed over unread.
Result<std::vector<ExportSheet>> export_sheets_from_json(Cursor& c) {
  // A sheet beyond the limits is still the last element kept, with empty headers and rows and the
  // flag set.
  return read_list<ExportSheet>(c, export_sheet_from_json,
                                [](const ExportSheet& s) { return s.beyond_sheet_limits; });
}

// ---- a block of cells, cell by cell ------------------------------------------------------------

Result<bool> CellRowsReader::next_row() {
  // Returns true with the cursor inside the next row, or false once the outer array has ended;
  // every later call also gives false.
  if (at_ == At::end) return false;
  if (at_ == At::start) {
    // The first call opens the outer array, which must be a sequence.
    if (c_.peek() != Type::Array) return err(json::invalid_type(c_, "a sequence"));
    c_.begin_array();
  } else if (at_ == At::in_row) {
    // Cells of the current row left unread by the caller are still read and checked by
    // cell_from_json, then dropped, before moving on.
    Cell rest;
    for (;;) {
      auto more = next_cell(rest);
      if (!more.ok()) return std::move(more).take_error();
      if (!*more) break;
    }
  }
  if (!c_.next_element()) {
    at_ = At::end;
    return false;
  }
  // Each row must itself be a sequence.
  if (c_.peek() != Type::Array) return err(json::invalid_type(c_, "a sequence"));
  c_.begin_array();
  at_ = At::in_row;
  return true;
}

Result<bool> CellRowsReader::next_cell(Cell& cell) {
  // Outside a row there is no cell to give. At the row's end the state becomes between_rows, so
  // next_row does not try to drain that row again.
  if (at_ != At::in_row) return false;
  if (!c_.next_element()) {
    at_ = At::between_rows;
    return false;
  }
  // Each cell goes through cell_from_json, so a bad cell fails here.
  auto v = cell_from_json(c_);
  if (!v.ok()) return std::move(v).take_error();
  cell = std::move(*v);
  return true;
}

// Reads and drops every remaining row and cell. A malformed cell or row still gives its error, and
// success leaves the reader at the end.
Result<void> CellRowsReader::skip_rest() {
  for (;;) {
    auto row = next_row();
    if (!row.ok()) return std::move(row).take_error();
    if (!*row) return {};
  }
}

}  // namespace qd::records
