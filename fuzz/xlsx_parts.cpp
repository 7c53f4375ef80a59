// The sheet reader on its XML parts: the input holds, separated by NUL bytes, the first sheet, the
// shared strings, the styles, a second sheet and, when not empty, a workbook part and its
// relationships in place of the fixture's own. The tests' fixture writer zips them into a package.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "fuzz/xlsx_common.h"
#include "support/xlsx_fixture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qd::fuzz::tune_reader_for_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qd::fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data), size), 6);
  std::vector<qd::test::SheetSpec> sheets = {{"Sheet1", std::string(parts[0]), ""}};
  if (!parts[3].empty()) sheets.push_back({"第二页", std::string(parts[3]), ""});
  qd::test::Parts package = qd::test::workbook(sheets, std::string(parts[1]), std::string(parts[2]));
  if (!parts[4].empty()) qd::test::set_part(package, "xl/workbook.xml", std::string(parts[4]));
  if (!parts[5].empty()) qd::test::set_part(package, "xl/_rels/workbook.xml.rels", std::string(parts[5]));
  const std::string path = (qd::fuzz::scratch() / "parts.xlsx").string();
  qd::test::write_xlsx(path, package);
  qd::fuzz::load_both_ways(path);
  return 0;
}
