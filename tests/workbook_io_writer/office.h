// Conversion of a workbook to CSV by LibreOffice (headless), for checks that an office suite reads what
// the writer wrote. Tests skip when soffice is not installed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qd::test::office {

using Table = std::vector<std::vector<std::string>>;

inline bool installed() {
  return std::system("command -v soffice >/dev/null 2>&1") == 0;
}

// Every sheet of the workbook as "<stem>-<sheet>.csv" in `out` (UTF-8, comma, raw values, formulas as
// their results), with a profile folder of its own so parallel runs do not share one.
inline bool convert_to_csv(const std::filesystem::path& workbook, const std::filesystem::path& out,
                           const std::filesystem::path& profile) {
  std::string command = "timeout 180 soffice -env:UserInstallation=file://" + profile.string() +
                        " --headless --norestore --convert-to "
                        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                        "--outdir '" +
                        out.string() + "' '" + workbook.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A small CSV reader: quoted fields with doubled quotes (which may hold line breaks), rows ended by a
// line feed outside quotes.
inline Table read_csv(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  Table rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
        field += text[++i];
      else if (c == '"')
        quoted = false;
      else
        field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

inline std::string at(const Table& t, size_t r, size_t c) {
  return r < t.size() && c < t[r].size() ? t[r][c] : std::string();
}

}  // namespace qd::test::office
