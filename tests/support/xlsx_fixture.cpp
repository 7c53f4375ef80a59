/*
 * Builds small xlsx packages for tests. workbook assembles the content-types, package
 * relationships, workbook and workbook relationships parts around worksheet parts supplied by the
 * caller, and write_xlsx zips any parts list onto disk. Sheets are numbered from 1 in the given
 * order, and that number ties together each sheet's id, relationship id and part name. TempDir
 * gives a test a fresh folder that is removed, with everything in it, when the object is
 * destroyed.
 */
#include "support/xlsx_fixture.h"

#include <zip.h>

#include <cstdlib>
#include <stdexcept>

namespace qd::test {

namespace {
// These are the namespaces of the spreadsheet markup, of relationship attributes and types, and of
// package relationship parts.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
}  // namespace

void write_xlsx(const std::filesystem::path& path, const Parts& parts) {
  // ZIP_EXCL makes zip_open fail on an existing file, so any earlier file is removed first. remove
  // does nothing when no file is there.
  std::filesystem::remove(path);
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!z) throw std::runtime_error("zip_open failed for " + path.string());
  for (const auto& [name, bytes] : parts) {
    // With the last argument 0 the source borrows the bytes and does not free them, so parts must
    // stay alive until zip_close reads them. zip_file_add takes the source only on success, so
    // after a failed add it is freed here.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      // zip_discard closes without writing, so a failed fixture leaves no archive behind.
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed for " + name);
    }
  }
  if (zip_close(z) != 0) {
    // The message is copied before zip_discard frees the archive that owns it.
    std::string msg = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error("zip_close failed: " + msg);
  }
}

std::string sheet_xml(const std::string& rows, const std::string& after) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") +
         kMain + "\" xmlns:r=\"" + kRel + "\"><sheetData>" + rows + "</sheetData>" + after + "</worksheet>";
}

Parts workbook(const std::vector<SheetSpec>& sheets, const std::string& shared_strings,
               const std::string& styles, const std::string& workbook_pr) {
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string wb = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMain +
                   "\" xmlns:r=\"" + kRel + "\">" + workbook_pr + "<sheets>";
  std::string rels =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + kPkgRel + "\">";
  Parts sheet_parts;
  // Sheet i becomes number N = i + 1. For example, the second sheet gets sheetId 2, relationship
  // rId2 and part xl/worksheets/sheet2.xml.
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" +
          (sheets[i].sheet_attrs.empty() ? "" : " " + sheets[i].sheet_attrs) + "/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    types +=
        "<Override PartName=\"/xl/worksheets/sheet" + n +
        ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    // Worksheet parts are collected separately so they follow the workbook parts in archive order.
    sheet_parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[i].xml);
  }
  wb += "</sheets></workbook>";
  // Optional parts use the fixed ids rIdS and rIdT, which cannot clash with the numbered rIdN ids.
  if (!shared_strings.empty()) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRel +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRel + "/styles\" Target=\"styles.xml\"/>";
  }
  rels += "</Relationships>";
  types += "</Types>";
  Parts parts;
  parts.emplace_back("[Content_Types].xml", types);
  parts.emplace_back("_rels/.rels",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") +
                         kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                         "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml", wb);
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
  for (auto& p : sheet_parts) parts.push_back(std::move(p));
  if (!shared_strings.empty()) parts.emplace_back("xl/sharedStrings.xml", shared_strings);
  if (!styles.empty()) parts.emplace_back("xl/styles.xml", styles);
  return parts;
}

Parts minimal_workbook(const std::string& sheet, const std::string& shared_strings,
                       const std::string& styles) {
  // A one-sheet workbook named Sheet1 with no extra sheet attributes and no workbook properties.
  return workbook({{"Sheet1", sheet, ""}}, shared_strings, styles);
}

// Replaces the first part with this name in place, which keeps its archive position. Otherwise the
// part is appended at the end.
void set_part(Parts& parts, const std::string& name, std::string bytes) {
  for (auto& p : parts) {
    if (p.first == name) {
      p.second = std::move(bytes);
      return;
    }
  }
  parts.emplace_back(name, std::move(bytes));
}

TempDir::TempDir() {
  // mkdtemp creates the folder and rewrites the trailing XXXXXX in place with a unique suffix. The
  // buffer must therefore be writable, and afterwards it holds the folder's path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qd-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing if the removal fails.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qd::test
