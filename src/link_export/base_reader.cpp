/*
 * Adapts the workbook reader to the linked copy. Each loader keeps only the sheet count and the
 * working copy's row and column counts, and passes reader errors through unchanged.
 */
#include "link_export/internal/base_reader.h"

#include "workbook_io/xlsx_reader.h"

namespace qd::link_export::internal {

namespace {

LoadedSheet loaded(const workbook_io::Book& book) {
  return LoadedSheet{book.sheets.size(), book.sheet.row_count(), book.sheet.column_count()};
}

}  // namespace

Result<LoadedSheet> load_sheet(const std::string& path, const std::string& sheet) {
  auto book = workbook_io::load_xlsx_sheet(path, sheet);
  // The loaded book is dropped on return; only its counts are kept.
  if (!book.ok()) return std::move(book).take_error();
  return loaded(*book);
}

Result<LoadedSheet> load_output_sheet(const std::string& path, const std::string& sheet) {
  auto book = workbook_io::load_xlsx_output(path, sheet);
  if (!book.ok()) return std::move(book).take_error();
  return loaded(*book);
}

Result<void> sources_unchanged(const std::vector<records::Source>& sources) {
  return workbook_io::check_sources_unchanged(sources);
}

}  // namespace qd::link_export::internal
