// The one cell writer and the one safe save behind every new workbook (exported tables, a saved
// working copy, the report).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/sheet_model.h"
#include "platform/files.h"
#include "platform/result.h"
#include "records/records.h"
#include "workbook_io/xlsx_writer.h"

namespace qd::workbook_io {

// Messages of the cell writer and the save.
inline constexpr std::string_view kTextTooLong = "输出文本超过Excel单元格32767字符限制";
inline constexpr std::string_view kBadOutputPath = "输出路径无效";
inline constexpr std::string_view kExportCancelled = "导出已取消";
inline constexpr std::string_view kTargetExists = "目标文件已存在，请另选文件名（保护已有结果）";

// A cell as the cell writer reads it: the value, the kind word and the formula without its "=".
struct OutputCell {
  std::string_view value;
  std::string_view kind;
  std::optional<std::string_view> formula;
};

// Writes at most one cell, so that it reads back as the same value of the same kind: a value over
// 32,767 characters is refused (also when a formula would be written); a formula is written as
// "=" + formula (an empty formula counts as none) with the cell's value as its last result unless the
// kind is "empty"; kind "number" as a number when the whole value is a finite decimal number; kind
// "bool" ("true" or "false", any letter case) as a boolean; kind "error" (a workbook's error value) as
// an error; kind "date" (a date-time text, or a serial) as its serial with a date-time format; kind
// "empty" writes nothing; anything else, and a value that does not read as its kind, as text.
Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const OutputCell& cell);
Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const records::Cell& cell);
Result<void> write_output_cell(Worksheet& sheet, uint32_t row, uint16_t col, const engine::CellView& cell);

// Writes the workbook into a new file of the target's folder and publishes it only when the writing
// succeeded, `cancel` is not set and nothing exists at the target; the publication never replaces a
// file that appeared meanwhile. On failure the target is untouched and nothing is left behind.
Result<void> save_workbook_atomic(Workbook& workbook, const std::filesystem::path& target,
                                  const std::atomic<bool>& cancel);
// The same into a folder held since the save began, for the target it was opened for.
Result<void> save_workbook_atomic(Workbook& workbook, const platform::OutputFolder& folder,
                                  const std::atomic<bool>& cancel);

// The inner steps of the save: write into `out`, test the cancel flag, publish without replacing.
// `out` is removed on every failure.
Result<void> commit_saved_workbook(Workbook& workbook, platform::OutputFile& out,
                                   const std::atomic<bool>& cancel);

}  // namespace qd::workbook_io
