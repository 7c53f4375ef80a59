// Small xlsx packages written by tests: a zip of hand-written parts.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qd::test {

// Entry name and its bytes, in archive order.
using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes the parts as a deflated zip at `path` (replacing a file there); throws std::runtime_error on
// failure so a broken fixture stops the test.
void write_xlsx(const std::filesystem::path& path, const Parts& parts);

// The worksheet XML of some sheetData rows (and anything after sheetData, such as mergeCells).
std::string sheet_xml(const std::string& rows, const std::string& after = "");

// A workbook with one sheet "Sheet1" holding `sheet` (a whole worksheet part); shared strings and
// styles parts are added when given.
Parts minimal_workbook(const std::string& sheet, const std::string& shared_strings = "",
                       const std::string& styles = "");

// A workbook of several sheets: names and worksheet parts, in order; `workbook_pr` goes into the
// workbook part (for example `<workbookPr date1904="1"/>`), `sheet_attrs` into each <sheet> element.
struct SheetSpec {
  std::string name;
  std::string xml;
  std::string sheet_attrs;
};
Parts workbook(const std::vector<SheetSpec>& sheets, const std::string& shared_strings = "",
               const std::string& styles = "", const std::string& workbook_pr = "");

// Replaces (or adds) one part.
void set_part(Parts& parts, const std::string& name, std::string bytes);

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qd::test
