/*
 * These helpers read a written package back for checks, opening the archive afresh on every call
 * and discarding it on return. A file that is not a consistent zip throws std::runtime_error.
 * read_part copies one entry whole, sheet_data cuts a worksheet's rows out of that copy, and
 * folder_entries lists a plain directory.
 */
#include "package_reader.h"

#include <zip.h>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace qd::test {

namespace {

std::unique_ptr<zip_t, decltype(&zip_discard)> open_archive(const std::filesystem::path& path) {
  int error = 0;
  // ZIP_CHECKCONS makes zip_open refuse an archive whose directories disagree; the libzip error
  // code is dropped and only the path is reported.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!za) throw std::runtime_error("not a readable zip: " + path.string());
  // zip_discard closes the archive without writing anything back, which suits a handle opened
  // read-only.
  return {za, zip_discard};
}

}  // namespace

std::vector<std::string> part_names(const std::filesystem::path& path) {
  auto za = open_archive(path);
  std::vector<std::string> names;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i)
    names.emplace_back(zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0));
  return names;
}

std::string read_part(const std::filesystem::path& path, const std::string& name) {
  auto za = open_archive(path);
  zip_stat_t st;
  if (zip_stat(za.get(), name.c_str(), 0, &st) != 0) throw std::runtime_error("no part " + name);
  zip_file_t* f = zip_fopen(za.get(), name.c_str(), 0);
  if (!f) throw std::runtime_error("cannot open part " + name);
  // The buffer is sized from the entry's stat, and a read returning fewer bytes throws "short
  // part".
  std::string bytes(st.size, '\0');
  zip_int64_t got = zip_fread(f, bytes.data(), st.size);
  zip_fclose(f);
  if (got != static_cast<zip_int64_t>(st.size)) throw std::runtime_error("short part " + name);
  return bytes;
}

std::string sheet_data(const std::filesystem::path& path, int n) {
  std::string xml = read_part(path, "xl/worksheets/sheet" + std::to_string(n) + ".xml");
  // The plain text markers are searched for, so a <sheetData> with attributes, or a self-closing
  // one, throws. For example, "<sheetData><row/></sheetData>" yields "<row/>".
  size_t open = xml.find("<sheetData>");
  size_t close = xml.find("</sheetData>");
  if (open == std::string::npos || close == std::string::npos) throw std::runtime_error("no sheetData");
  open += std::string("<sheetData>").size();
  return xml.substr(open, close - open);
}

std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Sorting removes any dependence on the order in which the directory is iterated.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qd::test
