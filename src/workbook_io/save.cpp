#include "workbook_io/save.h"

#include <unistd.h>
#include <string>

#include "workbook_io/writer_xml.h"

namespace qd::workbook_io {

namespace fs = std::filesystem;

namespace {

// "true" or "false" in any letter case.
std::optional<bool> boolean_value(std::string_view value) {
  auto same = [&](std::string_view word) {
    if (value.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      if ((value[i] | 0x20) != word[i]) return false;
    }
    return true;
  };
  if (same("true")) return true;
  if (same("false")) return false;
  return std::nullopt;
}

// "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DD hh:mm:ss.mmm", as the loader writes a date-time.
bool loader_date_text(std::string_view v) {
  if (v.size() != 19 && v.size() != 23) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : '0';
    if (want == '0' ? (v[i] < '0' || v[i] > '9') : v[i] != want) return false;
  }
  return true;
}

// A date cell's value as a serial: its date-time text, or the serial itself (a date the loader could
// not turn into a text).
std::optional<writer::DateSerial> date_value(std::string_view value) {
  if (auto serial = writer::date_serial(value)) return serial;
  if (auto number = writer::read_decimal(value)) return writer::DateSerial{*number, false};
  return std::nullopt;
}

// The result a formula cell holds, in the form of its kind; nothing when it holds none, and a text
// when the value does not read as its kind.
std::optional<FormulaResult> formula_result(const OutputCell& cell) {
  using Kind = FormulaResult::Kind;
  if (cell.kind == "empty") return std::nullopt;
  if (cell.kind == "number") {
    if (auto number = writer::read_decimal(cell.value)) return FormulaResult{Kind::number, *number, {}};
  } else if (cell.kind == "bool") {
    if (auto b = boolean_value(cell.value)) return FormulaResult{Kind::boolean, 0, *b ? "1" : "0"};
  } else if (cell.kind == "error") {
    if (auto code = error_code(cell.value)) return FormulaResult{Kind::error, 0, *code};
  } else if (cell.kind == "date") {
    if (auto d = date_value(cell.value))
      return FormulaResult{d->millis ? Kind::date_millis : Kind::date, d->serial, {}};
  }
  return FormulaResult{Kind::text, 0, cell.value};
}

}  // namespace

Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const OutputCell& cell) {
  // Only the value is measured, also when the formula is what gets written.
  if (cell.value.size() > kMaxCellText && writer::count_code_points(cell.value) > kMaxCellText) {
    return err(std::string(kTextTooLong));
  }
  // An empty formula is no formula (as the loader reads one): "=" alone would make an error cell.
  if (cell.formula && !cell.formula->empty()) {
    std::string text = "=";
    text.append(*cell.formula);
    if (auto result = formula_result(cell)) return sheet.write_formula(row, col, text, *result);
    return sheet.write_formula(row, col, text);
  }
  if (cell.kind == "number") return sheet.write_number_or_text(row, col, cell.value);
  if (cell.kind == "empty") return {};
  // Booleans, errors and dates keep their kind when their value reads as one; else they are text.
  if (cell.kind == "bool") {
    if (auto b = boolean_value(cell.value)) return sheet.write_boolean(row, col, *b);
  } else if (cell.kind == "error") {
    if (auto code = error_code(cell.value)) return sheet.write_error(row, col, *code);
  } else if (cell.kind == "date") {
    // An ISO date as a workbook stores it stays that text; the loader's date-time texts and typed
    // dates become serials.
    if (writer::iso_date_text(cell.value) && !loader_date_text(cell.value)) {
      return sheet.write_iso_date(row, col, cell.value);
    }
    if (auto d = date_value(cell.value)) return sheet.write_date(row, col, d->serial, d->millis);
  }
  return sheet.write_text(row, col, cell.value);
}

Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const records::Cell& cell) {
  OutputCell view{cell.value, cell.kind, std::nullopt};
  if (cell.formula) view.formula = std::string_view(*cell.formula);
  return write_output_cell(sheet, row, col, view);
}

Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const engine::CellView& cell) {
  return write_output_cell(sheet, row, col, OutputCell{cell.value, cell.kind_text, cell.formula});
}

Result<void> commit_saved_workbook(Workbook& workbook, platform::OutputFile& out,
                                   const std::atomic<bool>& cancel) {
  auto fail = [&](Error e) -> Result<void> {
    out.discard();
    return e;
  };
  auto written = workbook.write_package(out.fd());
  if (!written) return fail(std::move(written).take_error());
  // Seen once, after the file is complete: a cancel during the writing still stops publication.
  if (cancel.load(std::memory_order_relaxed)) return fail(err(std::string(kExportCancelled)));
  // The publication itself refuses a target that exists, also one that appeared during the writing.
  bool existed = false;
  auto published = out.publish_new(&existed);
  if (!published) {
    if (existed) return fail(err(std::string(kTargetExists)));
    return fail(std::move(published).take_error());
  }
  return {};
}

namespace {

// The temporary file's name before its unique part: "." + target name + "." + process id + ".", the
// name cut (at a character boundary) so the whole name stays within the file system's 255 bytes.
std::string temp_prefix(const std::string& name) {
  constexpr size_t kMaxNameBytes = 200;
  size_t keep = name.size();
  if (keep > kMaxNameBytes) {
    keep = kMaxNameBytes;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return "." + name.substr(0, keep) + "." + std::to_string(::getpid()) + ".";
}

}  // namespace

Result<void> save_workbook_atomic(Workbook& workbook, const platform::OutputFolder& folder,
                                  const std::atomic<bool>& cancel) {
  // Unnamed until it is complete; where the file system has no unnamed files, a temporary file of a
  // name of its own, so two saves (or a planted link) never share it.
  auto out = platform::OutputFile::create(folder, temp_prefix(folder.name()), ".tmp.xlsx");
  if (!out) return std::move(out).take_error();
  return commit_saved_workbook(workbook, *out, cancel);
}

Result<void> save_workbook_atomic(Workbook& workbook, const fs::path& target,
                                  const std::atomic<bool>& cancel) {
  fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return err(std::string(kBadOutputPath));
  auto folder = platform::OutputFolder::open(target);
  if (!folder) return std::move(folder).take_error();
  return save_workbook_atomic(workbook, *folder, cancel);
}

}  // namespace qd::workbook_io
