// Generates a formatted base workbook of 1,000,000 rows (about 50 MB) in a temporary folder, then
// measures the linked copy with two appended columns and read_table of the whole sheet. Prints the
// figures; run it by hand: build-*/bin/link_export_bench [rows [keep]]
//
// build-*/bin/link_export_bench helpers [COUNT…] instead measures the copy of a small base with COUNT
// auxiliary sheets (2,000 and 10,000 by default), which must grow about linearly with COUNT.
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "link_export/link_export.h"
#include "platform/sha256.h"
#include "table_io/table_io.h"
#include "workbook_io/xlsx_reader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The sheet is seeded with 42, so the same `rows` always yields the same XML. `rows` counts the
// header row: row 1 holds styled inline texts, rows 2 to `rows` hold data, and A1:B1 is merged.
std::string sheet_xml(size_t rows) {
  std::mt19937_64 rng(42);
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension "
      "ref=\"A1:F" +
      std::to_string(rows) +
      "\"/><cols><col min=\"1\" max=\"6\" width=\"12\" customWidth=\"1\"/></cols><sheetData>";
  // About 190 bytes per row are reserved, so the multi-megabyte string is not regrown while rows
  // are appended.
  x.reserve(rows * 190);
  x += "<row r=\"1\">";
  for (char c : std::string("ABCDEF"))
    x += std::string("<c r=\"") + c + "1\" s=\"1\" t=\"inlineStr\"><is><t>列" + c + "</t></is></c>";
  x += "</row>";
  char buf[64];
  for (size_t r = 2; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    x += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
    for (char c : std::string("BCDE")) {
      // A draw of 12345678 becomes 12345.678, printed as "12345.678000". Values run from 0 to
      // 99999.999.
      std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(rng() % 100000000) / 1000.0);
      x += std::string("<c r=\"") + c + n + "\"><v>" + buf + "</v></c>";
    }
    x += "<c r=\"F" + n + "\" t=\"inlineStr\"><is><t>客户" + std::to_string(rng() % 100000) +
         "</t></is></c></row>";
  }
  x += "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
  return x;
}

// The buffer source does not own `bytes`. libzip reads them when the archive is closed, so the
// caller's strings must live until `zip_close`, which is why `write_base` keeps every part in
// `parts`. A failed add ends the process.
void add(zip_t* z, const std::string& name, const std::string& bytes, bool stored) {
  zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
  zip_int64_t idx = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    std::fprintf(stderr, "cannot add %s\n", name.c_str());
    std::exit(1);
  }
  zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
}

// The package holds two sheets, "Data" (sheet1) and an empty "Notes" (sheet2). Only the binary
// entry is stored; every other entry is deflated at level 6.
void write_base(const fs::path& path, size_t rows) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string ws = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back(
      "[Content_Types].xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
      "Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"bin\" "
      "ContentType=\"application/octet-stream\"/><Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
          ws + "\"/><Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ws + "\"/></Types>");
  parts.emplace_back("_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" +
                                        pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                        "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" +
                         rel +
                         "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/><sheet "
                         "name=\"Notes\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + pkg +
                         "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                         rel + "/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
  parts.emplace_back("xl/worksheets/sheet1.xml", sheet_xml(rows));
  parts.emplace_back(
      "xl/worksheets/sheet2.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>");
  // An embedded binary of random bytes, stored: copied raw, it costs a byte copy only.
  std::string blob(2u << 20, '\0');
  // Filled 8 bytes at a time. The size is a multiple of 8, so every byte is written, and random
  // bytes give deflate nothing to shrink.
  std::mt19937_64 rng(7);
  for (size_t i = 0; i + 8 <= blob.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(blob.data() + i, &v, 8);
  }
  parts.emplace_back("xl/embeddings/blob.bin", blob);
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, bytes] : parts) add(z, name, bytes, name == "xl/embeddings/blob.bin");
  if (zip_close(z) != 0) {
    std::fprintf(stderr, "cannot write the base\n");
    std::exit(1);
  }
}

}  // namespace

// The linked copy of a 100-row base with `count` small auxiliary sheets, half of them sharing one name.
int bench_helpers(const fs::path& dir, size_t count) {
  const fs::path base = dir / ("helpers-" + std::to_string(count) + ".xlsx");
  write_base(base, 100);
  // The fingerprint from this load goes into `request.sources` with the base path.
  auto loaded = qd::workbook_io::load_xlsx_sheet(base.string(), std::string("Data"));
  if (!loaded.ok()) {
    std::fprintf(stderr, "load failed: %s\n", loaded.error().c_str());
    return 1;
  }
  qd::records::Append request;
  request.source = base.string();
  request.sheet = "Data";
  request.header = 1;
  request.columns = {"匹配结果"};
  // Rows 2 to 100 each get one numeric value, one for each data row of the 100-row base.
  for (size_t r = 2; r <= 100; ++r) request.rows.push_back({{std::to_string(r), "number", std::nullopt}});
  request.sources = {{base.string(), loaded->fingerprint}};
  std::vector<qd::records::ExportSheet> sheets;
  sheets.reserve(count);
  // Odd indexes all take the name "汇总", so with 2,000 sheets 1,000 of them share it. Even indexes
  // get "表" plus the index.
  for (size_t i = 0; i < count; ++i) {
    qd::records::ExportSheet sheet;
    sheet.name = i % 2 ? "汇总" : "表" + std::to_string(i);
    sheet.headers = {"键", "值"};
    for (size_t r = 0; r < 3; ++r)
      sheet.rows.push_back(
          {{"k" + std::to_string(r), "text", std::nullopt}, {std::to_string(i), "number", std::nullopt}});
    sheets.push_back(std::move(sheet));
  }
  const fs::path target = dir / ("helpers-copy-" + std::to_string(count) + ".xlsx");
  // Only `link_export_run` is timed; writing and loading the base are left out.
  auto t0 = Clock::now();
  auto r = qd::link_export::link_export_run(target.string(), request, sheets);
  const double s = seconds_since(t0);
  if (!r.ok()) {
    std::fprintf(stderr, "export failed: %s\n", r.error().c_str());
    return 1;
  }
  t0 = Clock::now();
  auto back = qd::workbook_io::load_xlsx_sheet(target.string(), std::string("Data"));
  const double load_s = seconds_since(t0);
  // The per-sheet figure is s × 10⁶ / count: 0.5 s for 2,000 sheets gives 250 us.
  std::printf(
      "linked copy with %zu auxiliary sheets: %.2f s (%.1f us per sheet), %.1f MB, %zu sheets read back; "
      "reading the copy back once more: %.2f s\n",
      count, s, s * 1e6 / static_cast<double>(count), static_cast<double>(fs::file_size(target)) / 1e6,
      back.ok() ? back->sheets.size() : 0, load_s);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "helpers") {
    // `mkdtemp` rewrites the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/qd-link-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir(tmpl);
    std::vector<size_t> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty()) counts = {2000, 10000};
    int rc = 0;
    // Failures are ORed, so any failed count gives a nonzero exit while the later counts still
    // run.
    for (size_t c : counts) rc |= bench_helpers(dir, c);
    fs::remove_all(dir);
    return rc;
  }
  // `rows` includes the header row, so the base has `rows` - 1 data rows.
  const size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  char tmpl[] = "/tmp/qd-link-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir(tmpl);
  const fs::path base = dir / "base.xlsx";

  auto t0 = Clock::now();
  write_base(base, rows);
  std::printf("base workbook: %zu rows, %.1f MB, generated in %.2f s\n", rows,
              static_cast<double>(fs::file_size(base)) / 1e6, seconds_since(t0));

  t0 = Clock::now();
  // The load alone is timed for reference, because the copy's figure includes loads of its own.
  auto loaded = qd::workbook_io::load_xlsx_sheet(base.string(), std::string("Data"));
  if (!loaded.ok()) {
    std::fprintf(stderr, "load failed: %s\n", loaded.error().c_str());
    return 1;
  }
  std::printf("load_xlsx_sheet alone: %.2f s (%zu rows x %zu columns)\n", seconds_since(t0),
              loaded->sheet.row_count(), loaded->sheet.column_count());

  qd::records::Append request;
  request.source = base.string();
  request.sheet = "Data";
  request.header = 1;
  request.columns = {"匹配结果", "金额合计"};
  // One request row per data row 2 to `rows`. The text cycles through 977 values; the number is r
  // × 3 + 0.25 (row 2 gives "6.25").
  request.rows.reserve(rows - 1);
  for (size_t r = 2; r <= rows; ++r)
    request.rows.push_back({{"来源" + std::to_string(r % 977), "text", std::nullopt},
                            {std::to_string(r * 3) + ".25", "number", std::nullopt}});
  request.sources = {{base.string(), loaded->fingerprint}};
  // Replaces the loaded working copy with an error to free it before the copy runs. Its
  // fingerprint was already copied into `request.sources`.
  loaded = qd::err("released");

  const fs::path target = dir / "copy.xlsx";
  t0 = Clock::now();
  // Besides the two columns, one extra sheet "说明" with two headers and no rows is added.
  auto r = qd::link_export::link_export_run(target.string(), request, {{"说明", {"项目", "说明"}, {}}});
  const double copy_s = seconds_since(t0);
  if (!r.ok()) {
    std::fprintf(stderr, "export failed: %s\n", r.error().c_str());
    return 1;
  }
  std::printf(
      "linked copy (two appended columns, one extra sheet, includes the two loads): %.2f s, %.1f MB\n",
      copy_s, static_cast<double>(fs::file_size(target)) / 1e6);

  // The untouched entries are copied raw: compressed bytes identical.
  int e1 = 0, e2 = 0;
  zip_t* a = zip_open(base.c_str(), ZIP_RDONLY, &e1);
  zip_t* b = zip_open(target.c_str(), ZIP_RDONLY, &e2);
  size_t same = 0, total = 0;
  // Walks the base's entries and compares each with the copy's entry of the same name.
  for (zip_int64_t i = 0; i < zip_get_num_entries(a, 0); ++i) {
    const char* name = zip_get_name(a, static_cast<zip_uint64_t>(i), 0);
    const std::string n(name);
    // The base sheet is rewritten; with an extra sheet, so are the workbook, its relationships and the
    // content types.
    if (n == "xl/worksheets/sheet1.xml" || n == "xl/workbook.xml" || n == "xl/_rels/workbook.xml.rels" ||
        n == "[Content_Types].xml")
      continue;
    ++total;
    zip_stat_t sa, sb;
    zip_stat_index(a, static_cast<zip_uint64_t>(i), 0, &sa);
    // An entry missing from the copy counts in `total` but never in `same`.
    if (zip_stat(b, name, 0, &sb) != 0) continue;
    // `ZIP_FL_COMPRESSED` reads the raw compressed bytes, so equal buffers mean the entry was
    // copied without recompressing.
    std::string ra(sa.comp_size, '\0'), rb(sb.comp_size, '\0');
    zip_file_t* fa = zip_fopen_index(a, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    zip_file_t* fb = zip_fopen(b, name, ZIP_FL_COMPRESSED);
    if (fa && fb && sa.comp_size == sb.comp_size) {
      zip_fread(fa, ra.data(), ra.size());
      zip_fread(fb, rb.data(), rb.size());
      // Adds 1 only when method, CRC and compressed bytes all match.
      same += sa.comp_method == sb.comp_method && sa.crc == sb.crc && ra == rb;
    }
    if (fa) zip_fclose(fa);
    if (fb) zip_fclose(fb);
  }
  zip_discard(a);
  zip_discard(b);
  std::printf("untouched entries copied raw (same method, checksum and compressed bytes): %zu of %zu\n", same,
              total);

  t0 = Clock::now();
  // Reads the base's "Data" sheet with header row 1; the time includes building the JSON text.
  auto table = qd::table_io::read_table(base.string(), std::string("Data"), 1);
  if (!table.ok()) {
    std::fprintf(stderr, "read_table failed: %s\n", table.error().c_str());
    return 1;
  }
  std::printf("read_table of %zu data rows: %.2f s, %.1f MB of JSON\n", rows - 1, seconds_since(t0),
              static_cast<double>(table->text.size()) / 1e6);

  // "keep" must come second, after the row count.
  if (argc > 2 && std::string(argv[2]) == "keep")
    std::printf("files kept in %s\n", dir.c_str());
  else
    fs::remove_all(dir);
  return 0;
}
