/*
 * Builds and inspects zip packages for the link-export tests. formatted_base assembles the parts
 * of a small spreadsheet package as named entries. write_package writes such entries through
 * libzip, while write_raw_package writes them byte by byte with every header field chosen by the
 * caller; raw_specs converts one list into the other. On the reading side, stored_entries and
 * entry_text go through libzip, raw_records cuts a file into its local, data, descriptor and
 * central records by walking the central directory, and folder_snapshot captures a folder's files
 * for before-and-after comparison. Each function opens and closes its own archive, so calls share
 * no state.
 */
#include "package_fixture.h"

#include <zlib.h>
#include <fstream>
#include <stdexcept>

namespace qd::link_export::test_support {

namespace fs = std::filesystem;

// Creates or truncates the archive and adds entries in list order. On the first failure it
// discards the archive without writing it and throws.
void write_package(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    // With freep 0 the source points at the entry's bytes rather than owning them, so `entries`
    // must stay alive until zip_close, which is when libzip reads them.
    zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    // A failed source is folded into idx -1 so that one branch handles both failures. A source
    // that zip_file_add did not take must be freed here.
    zip_int64_t idx = src ? zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed for " + e.name);
    }
    // Level 9 applies only to deflated entries. Stored entries, such as the image in
    // formatted_base, keep their bytes as given.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    // A fixed old time, so a copy that took the time of its own writing would show.
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(idx), 1262347200, 0);
  }
  // The data is written at zip_close. If it fails, the handle is still open and is released by
  // zip_discard.
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close failed");
  }
}

namespace {
// kMain is the default namespace of the workbook, sheet and style parts. kRel serves both as the
// r: prefix and as the stem of relationship Type values (kRel + "/worksheet"). kPkg is the
// namespace of every .rels part.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

// Building the string from the array with sizeof keeps the embedded zero bytes, which a C-string
// constructor would stop at.
std::string png() {
  const unsigned char b[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
      0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
      0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(b), sizeof b);
}
}  // namespace

// s="1" on the header cells points to the second cellXfs entry in styles, whose fontId 1 is the
// bold font. The sheet also holds a formula with a cached value and a merge over A3:B3 that keeps
// an empty B3 cell. The drawing's r:id resolves through sheet1.xml.rels.
std::string formatted_base_sheet() {
  return kDecl + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
         "\"><dimension ref=\"A1:C3\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
         "<cols><col min=\"1\" max=\"3\" width=\"14\" customWidth=\"1\"/></cols><sheetData>"
         "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>编号</t></is></c>"
         "<c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t>名称</t></is></c>"
         "<c r=\"C1\" s=\"1\" t=\"inlineStr\"><is><t>金额</t></is></c></row>\r\n"
         "<row r=\"2\" spans=\"1:3\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" "
         "t=\"inlineStr\"><is><t>甲</t></is></c>"
         "<c r=\"C2\"><f>1+1</f><v>2</v></c></row>\r\n"
         "<row r=\"3\" spans=\"1:3\"><c r=\"A3\" t=\"inlineStr\"><is><t>合并</t></is></c><c r=\"B3\"/>"
         "<c r=\"C3\"><v>3.5</v></c></row></sheetData>"
         "<mergeCells count=\"1\"><mergeCell ref=\"A3:B3\"/></mergeCells>"
         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
         "footer=\"0.3\"/>"
         "<drawing r:id=\"rId1\"/></worksheet>";
}

// The relationship ids must agree across parts. Workbook rId1 and rId2 map to the two sheets in
// workbook.xml.rels. The sheet's rId1 leads to drawing1.xml, and the blip's rId1 leads to
// media/image1.png. Every XML part has an Override, while the png relies on its Default extension.
std::vector<Entry> formatted_base(const std::string& sheet1) {
  std::string types =
      kDecl +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/drawings/drawing1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/></Types>";
  std::string workbook = kDecl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                         "\"><bookViews><workbookView/></bookViews><sheets>"
                         "<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                         "<sheet name=\"明细 &amp; 其他\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                         "<calcPr calcId=\"191029\"/></workbook>";
  std::string rels = kDecl + "<Relationships xmlns=\"" + kPkg + "\">" + "<Relationship Id=\"rId1\" Type=\"" +
                     kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
                     "<Relationship Id=\"rId2\" Type=\"" + kRel +
                     "/worksheet\" Target=\"worksheets/sheet2.xml\"/>" + "<Relationship Id=\"rId3\" Type=\"" +
                     kRel + "/styles\" Target=\"styles.xml\"/></Relationships>";
  std::string styles =
      kDecl + "<styleSheet xmlns=\"" + kMain +
      "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
      "</cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
      "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" "
      "xfId=\"0\" applyFont=\"1\"/></cellXfs></styleSheet>";
  std::string sheet2 = kDecl + "<worksheet xmlns=\"" + kMain +
                       "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>其他</t></is></c></row>"
                       "</sheetData></worksheet>";
  std::string sheet_rels = kDecl + "<Relationships xmlns=\"" + kPkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                           kRel + "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>";
  // The anchor's col and row are zero-based, so the picture's top-left corner sits at cell E5.
  std::string drawing =
      kDecl +
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
      kRel +
      "\"><xdr:oneCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"952500\" cy=\"952500\"/><xdr:pic><xdr:nvPicPr>"
      "<xdr:cNvPr id=\"2\" name=\"Picture 1\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>"
      "<a:blip r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>"
      "</xdr:oneCellAnchor></xdr:wsDr>";
  std::string drawing_rels = kDecl + "<Relationships xmlns=\"" + kPkg +
                             "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                             "/image\" Target=\"../media/image1.png\"/></Relationships>";
  std::string root_rels = kDecl + "<Relationships xmlns=\"" + kPkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                          kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  // The list order is the write order. An empty sheet1 selects formatted_base_sheet(), and only
  // the image carries stored = true.
  return {
      {"[Content_Types].xml", types},
      {"_rels/.rels", root_rels},
      {"xl/workbook.xml", workbook},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/styles.xml", styles},
      {"xl/worksheets/sheet1.xml", sheet1.empty() ? formatted_base_sheet() : sheet1},
      {"xl/worksheets/sheet2.xml", sheet2},
      {"xl/worksheets/_rels/sheet1.xml.rels", sheet_rels},
      {"xl/drawings/drawing1.xml", drawing},
      {"xl/drawings/_rels/drawing1.xml.rels", drawing_rels},
      {"xl/media/image1.png", png(), true},
  };
}

// ZIP_FL_COMPRESSED returns each entry's bytes without decompressing them. Together with the
// header fields, this lets a test check that a rewrite copied an entry exactly. Because the
// archive is read-only, zip_discard simply closes it.
std::vector<StoredEntry> stored_entries(const fs::path& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) throw std::runtime_error("cannot open " + path.string());
  std::vector<StoredEntry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    auto idx = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(z, idx, 0, &st);
    StoredEntry e;
    e.name = st.name;
    e.method = st.comp_method;
    e.crc = st.crc;
    e.size = st.size;
    e.comp_size = st.comp_size;
    e.mtime = st.mtime;
    zip_uint8_t opsys;
    zip_file_get_external_attributes(z, idx, 0, &opsys, &e.attributes);
    zip_file_t* f = zip_fopen_index(z, idx, ZIP_FL_COMPRESSED);
    // For an empty entry (comp_size 0) the read is skipped and raw stays empty.
    e.raw.resize(st.comp_size);
    if (st.comp_size) zip_fread(f, e.raw.data(), st.comp_size);
    zip_fclose(f);
    out.push_back(std::move(e));
  }
  zip_discard(z);
  return out;
}

// found is cleared up front, so it reads false on every path that finds nothing. Both an
// unopenable archive and a missing name return "". The bytes returned are decompressed.
std::string entry_text(const fs::path& path, const std::string& name, bool* found) {
  if (found) *found = false;
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) return "";
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    out.resize(st.size);
    if (st.size) zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    if (found) *found = true;
  }
  zip_discard(z);
  return out;
}

namespace {

// le16, le32 and le64 append values little-endian, low half first. For example, le32(0x04034b50)
// appends 50 4B 03 04, the bytes "PK\3\4".
void le16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void le32(std::string& b, uint32_t v) {
  le16(b, static_cast<uint16_t>(v & 0xFFFF));
  le16(b, static_cast<uint16_t>(v >> 16));
}
void le64(std::string& b, uint64_t v) {
  le32(b, static_cast<uint32_t>(v & 0xFFFFFFFF));
  le32(b, static_cast<uint32_t>(v >> 32));
}
// Reads go through at(), so an offset past the end throws std::out_of_range.
uint32_t rd16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
uint32_t rd32(const std::string& b, size_t at) {
  return rd16(b, at) | rd16(b, at + 2) << 16;
}

// windowBits -15 produces raw deflate with no zlib header or trailer, as zip method 8 expects.
// Sizing the output to deflateBound + 16 lets a single Z_FINISH call complete, after which the
// unused tail (avail_out) is trimmed.
std::string raw_deflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// For each entry it appends the local header, data and optional descriptor to `file`, and builds
// the central record in `central`. After the loop it appends the central directory and the end
// record. Header fields are copied from the spec as given: bit 3 in flags is never set for a
// descriptor, so the caller must set it.
void write_raw_package(const fs::path& path, const std::vector<RawSpec>& entries,
                       const std::string& archive_comment) {
  std::string file, central;
  for (const auto& e : entries) {
    const std::string data = e.deflate ? raw_deflate(e.bytes) : e.bytes;
    // The CRC is computed over the uncompressed bytes, as the format requires.
    const auto crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), e.bytes.size()));
    // With a descriptor, the local header's CRC and sizes are written as zero, and the real values
    // follow the data.
    const bool later = e.descriptor != RawSpec::Descriptor::none;
    // The entry's local header starts at the current end of `file`, recorded before it is written.
    const uint32_t offset = static_cast<uint32_t>(file.size());
    std::string local_extra = e.local_extra, central_extra = e.central_extra;
    // The zip64 extra field (id 0x0001) is placed ahead of the caller's fields. The local copy
    // holds 16 bytes (uncompressed, then compressed size), which are zero when deferred to the
    // descriptor. The central copy holds 24 bytes and adds the local offset.
    if (e.zip64) {
      std::string z;
      le16(z, 0x0001);
      le16(z, 16);
      le64(z, later ? 0 : e.bytes.size());
      le64(z, later ? 0 : data.size());
      local_extra = z + local_extra;
      z.clear();
      le16(z, 0x0001);
      le16(z, 24);
      le64(z, e.bytes.size());
      le64(z, data.size());
      le64(z, offset);
      central_extra = z + central_extra;
    }
    // With zip64, the 32-bit sizes and the offset are 0xFFFFFFFF, which sends readers to the extra
    // field. wide doubles as that flag.
    const uint32_t wide = e.zip64 ? 0xFFFFFFFF : 0;
    le32(file, 0x04034b50);
    le16(file, e.needed);
    le16(file, e.flags);
    le16(file, e.deflate ? 8 : 0);
    le16(file, e.time);
    le16(file, e.date);
    le32(file, later ? 0 : crc);
    // The compressed size comes before the uncompressed size. wide takes precedence over the
    // deferred zero.
    le32(file, wide ? wide : later ? 0 : static_cast<uint32_t>(data.size()));
    le32(file, wide ? wide : later ? 0 : static_cast<uint32_t>(e.bytes.size()));
    le16(file, static_cast<uint16_t>(e.name.size()));
    le16(file, static_cast<uint16_t>(local_extra.size()));
    file += e.name + local_extra + data;
    // with_signature writes the optional descriptor signature first, while without_signature
    // writes the CRC and sizes bare.
    if (e.descriptor == RawSpec::Descriptor::with_signature) le32(file, 0x08074b50);
    if (later) {
      le32(file, crc);
      // A zip64 descriptor carries 8-byte sizes, so it is 20 bytes long, or 24 with the signature.
      if (e.zip64) {
        le64(file, data.size());
        le64(file, e.bytes.size());
      } else {
        le32(file, static_cast<uint32_t>(data.size()));
        le32(file, static_cast<uint32_t>(e.bytes.size()));
      }
    }
    le32(central, 0x02014b50);
    le16(central, e.made_by);
    le16(central, e.needed);
    le16(central, e.flags);
    le16(central, e.deflate ? 8 : 0);
    le16(central, e.time);
    le16(central, e.date);
    le32(central, crc);
    le32(central, wide ? wide : static_cast<uint32_t>(data.size()));
    le32(central, wide ? wide : static_cast<uint32_t>(e.bytes.size()));
    le16(central, static_cast<uint16_t>(e.name.size()));
    le16(central, static_cast<uint16_t>(central_extra.size()));
    le16(central, static_cast<uint16_t>(e.comment.size()));
    // The disk number start is 0 because the archive is a single file.
    le16(central, 0);
    le16(central, e.internal);
    le32(central, e.external);
    le32(central, wide ? wide : offset);
    central += e.name + central_extra + e.comment;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(file.size());
  file += central;
  // The single le32 0 fills both 16-bit disk-number fields. The entry count is then written twice,
  // once for this disk and once for the total.
  le32(file, 0x06054b50);
  le32(file, 0);
  le16(file, static_cast<uint16_t>(entries.size()));
  le16(file, static_cast<uint16_t>(entries.size()));
  le32(file, static_cast<uint32_t>(central.size()));
  le32(file, cd_offset);
  le16(file, static_cast<uint16_t>(archive_comment.size()));
  file += archive_comment;
  std::ofstream(path, std::ios::binary) << file;
}

// Only name, bytes and the compression choice come from each Entry. All other header fields keep
// their RawSpec defaults.
std::vector<RawSpec> raw_specs(const std::vector<Entry>& entries) {
  std::vector<RawSpec> out;
  for (const auto& e : entries) {
    RawSpec s;
    s.name = e.name;
    s.bytes = e.bytes;
    s.deflate = !e.stored;
    out.push_back(std::move(s));
  }
  return out;
}

// The end record is located by the last "PK\5\6" in the file. From it, the comment length is read
// at +20 (comment text at +22), the entry count at +10 and the central directory offset at +16.
// Each central record is 46 fixed bytes plus name (n), extra (m) and comment (k).
std::vector<RawRecords> raw_records(const fs::path& path, std::string* archive_comment) {
  std::ifstream in(path, std::ios::binary);
  const std::string f((std::istreambuf_iterator<char>(in)), {});
  size_t end = f.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end record in " + path.string());
  if (archive_comment) *archive_comment = f.substr(end + 22, rd16(f, end + 20));
  const size_t count = rd16(f, end + 10);
  size_t at = rd32(f, end + 16);
  std::vector<RawRecords> out;
  for (size_t i = 0; i < count; ++i) {
    if (rd32(f, at) != 0x02014b50) throw std::runtime_error("bad central record");
    const size_t n = rd16(f, at + 28), m = rd16(f, at + 30), k = rd16(f, at + 32);
    RawRecords r;
    r.central = f.substr(at, 46 + n + m + k);
    uint64_t local = rd32(f, at + 42), comp = rd32(f, at + 20);
    const uint32_t flags = rd16(f, at + 8);
    // Zeroing the offset bytes 42–45 lets records from two files compare equal even when their
    // entries sit at different positions.
    for (size_t b = 42; b < 46; ++b) r.central[b] = 0;
    bool zip64 = false;
    // Sizes and offset that do not fit come from the zip64 field, in the order size, compressed, offset.
    for (size_t x = 46 + n; x + 4 <= 46 + n + m; x += 4 + rd16(r.central, x + 2)) {
      if (rd16(r.central, x) != 0x0001) continue;
      zip64 = true;
      size_t v = x + 4;
      // take consumes 8 bytes only when the matching 32-bit header field is 0xFFFFFFFF, so absent
      // values do not shift later ones. For a write_raw_package zip64 entry all three are wide, so
      // the values come from x+4, x+12 and x+20. A zip64 offset is also zeroed.
      auto take = [&](uint64_t& field, size_t header_at) {
        if (rd32(f, at + header_at) != 0xFFFFFFFF) return;
        field = rd32(r.central, v) | static_cast<uint64_t>(rd32(r.central, v + 4)) << 32;
        if (&field == &local)
          for (size_t b = v; b < v + 8; ++b) r.central[b] = 0;
        v += 8;
      };
      // The uncompressed size is read only to step past it.
      uint64_t size = 0;
      take(size, 24);
      take(comp, 20);
      take(local, 42);
    }
    at += r.central.size();
    if (rd32(f, local) != 0x04034b50) throw std::runtime_error("bad local header");
    // The local header is 30 fixed bytes plus its own name and extra lengths (at +26 and +28),
    // which may differ from those in the central record.
    const size_t head = 30 + rd16(f, local + 26) + rd16(f, local + 28);
    r.local = f.substr(local, head);
    r.data = f.substr(local + head, comp);
    // Bit 3 of flags marks a descriptor. It is 12 bytes (CRC and two sizes), 16 with the
    // signature, and 8 more when the central record had a zip64 field.
    if (flags & 8) {
      const size_t d = local + head + comp;
      r.descriptor = f.substr(d, (rd32(f, d) == 0x08074b50 ? 16 : 12) + (zip64 ? 8 : 0));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Only the folder's top level is read. Keys are file names, sorted by the map, so the iteration
// order does not matter. Subdirectories and any non-regular entry map to "(special)".
std::map<std::string, std::string> folder_snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Pipes and device links are listed, never read.
    if (!e.is_regular_file() || e.is_symlink()) {
      out[e.path().filename().string()] = "(special)";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace qd::link_export::test_support
