/*
 * Builds a deterministic one-sheet xlsx package in memory and writes it with libzip. The sheet is
 * rows x 15 cells, backed by a shared string table. Every call starts a fresh Lcg with the same
 * seed, so the same `rows` and `change_every` always yield the same cells. The shared strings and
 * sheet text are built first, then moved into `parts` next to fixed content-type, relationship,
 * workbook and style parts. `parts` must stay alive until zip_close, because the zip sources only
 * point at those buffers.
 */
#include "fixture_gen.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

namespace {

// A small linear congruential generator, so every run writes the same file.
struct Lcg {
  // Fixed start state, so the random sequence repeats on every call.
  uint64_t s = 0x2545F4914F6CDD1DULL;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps bits 33 to 63 of the state, so every result is below 2^31.
    return static_cast<uint32_t>(s >> 33);
  }
};

// 16 words each, so `x % 16` indexes either list; in the shared string table they take indices 0
// to 15 (ASCII) and 16 to 31 (Chinese).
const char* kAscii[] = {"alpha", "beta",   "gamma",   "delta",    "north",    "south", "east",  "west",
                        "open",  "closed", "pending", "approved", "rejected", "A-100", "B-200", "C-300"};
const char* kChinese[] = {"北京",   "上海",   "广州",   "深圳",   "杭州",   "成都",   "武汉", "南京",
                          "已完成", "进行中", "待审核", "财务部", "销售部", "研发部", "张三", "李四"};

// Handles a single letter only; columns 0 to 14 give A to O, matching the A1:O dimension written
// below.
std::string col_letter(int c) {
  return std::string(1, static_cast<char>('A' + c));
}

}  // namespace

bool write_fixture(const std::string& path, size_t rows, size_t change_every) {
  Lcg rng;
  // Shared strings: the repeated words first, then one unique label per 10 rows.
  std::vector<std::string> strings;
  for (const char* s : kAscii) strings.emplace_back(s);
  for (const char* s : kChinese) strings.emplace_back(s);
  // This is 32: the unique labels start after both word lists.
  size_t unique_base = strings.size();
  // Row r uses label r/10, which reaches rows/10 at the last row, so one more label than rows/10
  // is needed. With rows = 25, labels 0 to 2 sit at indices 32 to 34.
  for (size_t i = 0; i < rows / 10 + 1; ++i) strings.push_back("客户-" + std::to_string(i) + "-item");
  std::string sst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
      std::to_string(strings.size()) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
  // Strings go in unescaped; none of the listed words or labels contains markup characters.
  for (const auto& s : strings) sst += "<si><t>" + s + "</t></si>";
  sst += "</sst>";

  std::string sheet;
  // Reserves rows*620 bytes up front so the string does not keep regrowing as rows are appended.
  sheet.reserve(rows * 620);
  sheet +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension "
      "ref=\"A1:O" +
      std::to_string(rows) + "\"/><sheetData>";
  char buf[128];
  for (size_t r = 1; r <= rows; ++r) {
    std::string n = std::to_string(r);
    sheet += "<row r=\"" + n + "\" spans=\"1:15\">";
    // Appends one cell to `sheet`, with a reference built from the column letter and the current
    // row number `n`.
    auto cell = [&](int c, const char* attrs, const std::string& inner) {
      sheet += "<c r=\"" + col_letter(c) + n + "\"" + attrs + ">" + inner + "</c>";
    };
    // One draw feeds columns B, C, G and M through different bits, so those cells stay consistent
    // with each other.
    uint32_t x = rng.next();
    cell(0, "", "<v>" + n + "</v>");
    cell(1, " t=\"s\"", "<v>" + std::to_string(x % 16) + "</v>");
    cell(2, " t=\"s\"", "<v>" + std::to_string(16 + (x >> 4) % 16) + "</v>");
    // Column D: the same label for each run of 10 rows (rows 10 to 19 share label 1).
    cell(3, " t=\"s\"", "<v>" + std::to_string(unique_base + r / 10) + "</v>");
    // The draw for column E is taken whether or not the row changes, so the later columns stay
    // identical between two fixtures. With change_every = 1000, only rows 1000, 2000, ... get 1
    // added to the amount.
    const bool changed = change_every > 0 && r % change_every == 0;
    std::snprintf(buf, sizeof buf, "%.2f", (rng.next() % 10000000) / 100.0 + (changed ? 1 : 0));
    cell(4, "", std::string("<v>") + buf + "</v>");
    // Style 1 uses built-in number format 14 (a date), applied to serials 40000 to 48999.
    cell(5, " s=\"1\"", "<v>" + std::to_string(40000 + rng.next() % 9000) + "</v>");
    // Column G is a boolean taken from bit 9 of `x`.
    cell(6, " t=\"b\"", std::string("<v>") + ((x >> 9) & 1 ? "1" : "0") + "</v>");
    if (r == 1) {
      // Row 1 holds the master of shared formula 0 over H1:H<rows>, with a cached value of 0.
      cell(7, "", "<f t=\"shared\" ref=\"H1:H" + std::to_string(rows) + "\" si=\"0\">E1*2</f><v>0</v>");
    } else {
      // Later rows only refer to shared formula 0 and carry a random cached value.
      cell(7, "", "<f t=\"shared\" si=\"0\"/><v>" + std::to_string(rng.next() % 100000) + "</v>");
    }
    // next() is below 2^31, so the cast stays nonnegative and the value ranges from 0 to 2147483.
    cell(8, "", "<v>" + std::to_string(static_cast<int32_t>(rng.next()) / 1000) + "</v>");
    // Shared indices 0 to 31 cover both word lists.
    cell(9, " t=\"s\"", "<v>" + std::to_string(rng.next() % 32) + "</v>");
    std::snprintf(buf, sizeof buf, "%.6f", 40000 + (rng.next() % 900000) / 100.0);
    // Style 2 uses format 22 (date and time), applied to fractional serials written with six
    // decimals.
    cell(10, " s=\"2\"", std::string("<v>") + buf + "</v>");
    // Small fractions below 0.1, written with up to 10 significant digits.
    std::snprintf(buf, sizeof buf, "%.10g", (rng.next() % 1000000) * 1.0e-7);
    cell(11, "", std::string("<v>") + buf + "</v>");
    // An inline string, so it is not in the shared string table.
    cell(12, " t=\"inlineStr\"",
         std::string("<is><t>") + kChinese[x % 16] + "-" + kAscii[(x >> 8) % 16] + "</t></is>");
    // The formula concatenates A and B with "-"; & is escaped as &amp; inside XML, and the cached
    // value is just the row number.
    cell(13, "", "<f>A" + n + "&amp;\"-\"&amp;B" + n + "</f><v>" + n + "</v>");
    // Values reach about 1.23e17; %.15g switches to exponent form once a value reaches 1e15.
    std::snprintf(buf, sizeof buf, "%.15g", (rng.next() % 100000000) * 1.23456789e9);
    cell(14, "", std::string("<v>") + buf + "</v>");
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";

  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"" +
           rel + "\"><sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" +
           rel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"" +
           rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet "
       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
       "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
       "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\"/></cellStyleXfs>"
       "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
       "<xf numFmtId=\"22\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
      {"xl/sharedStrings.xml", std::move(sst)},
      {"xl/worksheets/sheet1.xml", std::move(sheet)},
  };
  // ZIP_EXCL makes zip_open fail if the path already exists, so any old file is removed first.
  std::remove(path.c_str());
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!z) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return false;
  }
  for (auto& [name, bytes] : parts) {
    // freep 0 leaves the buffers owned by `parts`; libzip reads them when zip_close runs.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      std::fprintf(stderr, "cannot add %s\n", name.c_str());
      // zip_discard frees the archive without writing anything.
      zip_discard(z);
      return false;
    }
    // The entry is found again by name. Level 0 asks libzip for its default deflate level.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(zip_name_locate(z, name.c_str(), 0)),
                             ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(z) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), zip_strerror(z));
    // The archive is still open after a failed zip_close, so it is discarded to free it.
    zip_discard(z);
    return false;
  }
  return true;
}

}  // namespace bench
