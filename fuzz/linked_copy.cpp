// The linked copy on a formatted base workbook whose parts come from the input: the first bytes give
// the header row, the number of appended columns and of extra sheets; the rest holds, separated by NUL
// bytes, the base sheet, the workbook part, its relationships, the content types and the appended
// values (the tests' package writer zips them; an empty part keeps the fixture's own). The request
// always fits the loaded base, so the export goes as far as the package allows. A copy that is
// published loads with every sheet, and its header row ends in the appended column names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "fuzz/xlsx_common.h"
#include "link_export/link_export.h"
#include "link_export/package_fixture.h"
#include "workbook_io/xlsx_reader.h"

namespace {

using namespace qd;

constexpr size_t kMaxDataRows = 64;

void set_entry(std::vector<link_export::test_support::Entry>& entries, const std::string& name,
               std::string_view bytes) {
  if (bytes.empty()) return;
  for (auto& e : entries) {
    if (e.name == name) {
      e.bytes = std::string(bytes);
      return;
    }
  }
  entries.push_back({name, std::string(bytes)});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::tune_reader_for_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t header = 1 + in.byte() % 4;
  const size_t column_count = 1 + in.byte() % 3;
  const size_t extra_sheets = in.byte() % 3;
  auto parts = fuzz::split_parts(in.rest(), 5);

  auto entries = link_export::test_support::formatted_base(std::string(parts[0]));
  set_entry(entries, "xl/workbook.xml", parts[1]);
  set_entry(entries, "xl/_rels/workbook.xml.rels", parts[2]);
  set_entry(entries, "[Content_Types].xml", parts[3]);
  const std::filesystem::path base = fuzz::scratch() / "base.xlsx";
  const std::filesystem::path target = fuzz::scratch() / "copy.xlsx";
  std::filesystem::remove(target);
  link_export::test_support::write_package(base, entries);

  // Values for the appended cells, cut from the last part.
  fuzz::Bytes values(parts[4]);
  auto next_cell = [&] {
    const uint8_t selector = values.byte();
    return fuzz::cell_of(selector, values.take(values.byte() % 8));
  };
  records::Append request;
  request.source = base.string();
  request.sheet = "Sheet1";
  request.header = header;
  for (size_t j = 0; j < column_count; ++j)
    request.columns.push_back("新列" + std::to_string(j) + fuzz::as_text(values.take(2)));
  auto loaded = workbook_io::load_xlsx_sheet(base.string(), request.sheet);
  const size_t rows = loaded ? loaded->sheet.row_count() : header + 1;
  for (size_t r = header; r < rows && r < header + kMaxDataRows; ++r) {
    request.rows.emplace_back();
    for (size_t j = 0; j < column_count; ++j) request.rows.back().push_back(next_cell());
  }
  auto fingerprint = workbook_io::stream_fingerprint(base.string());
  request.sources.push_back({base.string(), fingerprint ? *fingerprint : ""});

  std::vector<records::ExportSheet> sheets(extra_sheets);
  for (size_t s = 0; s < extra_sheets; ++s) {
    sheets[s].name = s == 0 ? "Sheet1" : "汇总";
    sheets[s].headers = {"键", fuzz::as_text(values.take(3))};
    sheets[s].rows = {{next_cell(), next_cell()}, {next_cell()}};
  }

  auto exported = link_export::link_export_run(target.string(), request, sheets);
  if (exported) {
    auto copy = workbook_io::load_xlsx_sheet(target.string(), request.sheet);
    fuzz::require(copy.ok(), "a published copy loads", copy.ok() ? "" : copy.error());
    fuzz::require(loaded.ok() && copy->sheets.size() == loaded->sheets.size() + extra_sheets,
                  "a published copy has every sheet");
    const auto& model = copy->sheet;
    fuzz::require(model.column_count() >= column_count, "the appended columns are there");
    for (size_t j = 0; j < column_count; ++j) {
      const auto cell = model.view(header - 1, model.column_count() - column_count + j);
      fuzz::require(cell.value == request.columns[j], "the header row ends in the appended names",
                    std::string(cell.value) + " / " + request.columns[j]);
    }
  } else {
    fuzz::require(!std::filesystem::exists(target), "a failed export publishes nothing");
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fuzz::scratch(), ec)) {
    fuzz::require(e.path() == base || e.path() == target, "no temporary file is left", e.path().string());
  }
  return 0;
}
