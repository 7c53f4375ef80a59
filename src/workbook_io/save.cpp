#include "workbook_io/save.h"

#include <unistd.h>
#include <string>

#include "workbook_io/writer_xml.h"

namespace qd::workbook_io {

namespace fs = std::filesystem;

Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const OutputCell& cell) {
  // Only the value is measured, also when the formula is what gets written.
  if (cell.value.size() > kMaxCellText && writer::count_code_points(cell.value) > kMaxCellText) {
    return err(std::string(kTextTooLong));
  }
  // An empty formula is no formula (as the loader reads one): "=" alone would make an error cell.
  if (cell.formula && !cell.formula->empty()) {
    std::string text = "=";
    text.append(*cell.formula);
    return sheet.write_formula(row, col, text);
  }
  if (cell.kind == "number") return sheet.write_number_or_text(row, col, cell.value);
  if (cell.kind == "empty") return {};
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

Result<void> commit_saved_workbook(Workbook& workbook, platform::TempFile& temp,
                                   const std::atomic<bool>& cancel, const fs::path& target) {
  auto fail = [&](Error e) -> Result<void> {
    temp.discard();
    return e;
  };
  auto written = workbook.write_package(temp.fd());
  if (!written) return fail(std::move(written).take_error());
  // Seen once, after the file is complete: a cancel during the writing still stops publication.
  if (cancel.load(std::memory_order_relaxed)) return fail(err(std::string(kExportCancelled)));
  if (platform::path_exists_nofollow(target)) return fail(err(std::string(kTargetExists)));
  bool existed = false;
  auto moved = temp.persist_noclobber(target, &existed);
  if (!moved) {
    // A file that took the target after the test above is never replaced.
    if (existed) return fail(err(std::string(kTargetExists)));
    return fail(std::move(moved).take_error());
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

Result<void> save_workbook_atomic(Workbook& workbook, const fs::path& target,
                                  const std::atomic<bool>& cancel) {
  fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return err(std::string(kBadOutputPath));
  // Created exclusively under a name of its own, so two saves (or a planted link) never share it.
  auto temp =
      platform::TempFile::create_beside(target, temp_prefix(name.string()), ".tmp.xlsx");
  if (!temp) return std::move(temp).take_error();
  return commit_saved_workbook(workbook, *temp, cancel, target);
}

}  // namespace qd::workbook_io
