#include "link_export/link_export.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "link_export/internal/base_reader.h"
#include "link_export/internal/package_writer.h"
#include "link_export/internal/raw_zip.h"
#include "link_export/internal/text_util.h"
#include "link_export/sheet_rewrite.h"
#include "link_export/xml_tools.h"
#include "platform/files.h"

namespace qd::link_export {

namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkbookPart = "xl/workbook.xml";
constexpr const char* kRelsPart = "xl/_rels/workbook.xml.rels";
constexpr const char* kTypesPart = "[Content_Types].xml";

// Owns an archive opened for reading, and a descriptor of the same file for its raw records.
struct ReadArchive {
  zip_t* z = nullptr;
  int raw_fd = -1;
  ReadArchive() = default;
  ReadArchive(ReadArchive&& o) noexcept : z(o.z), raw_fd(o.raw_fd) {
    o.z = nullptr;
    o.raw_fd = -1;
  }
  ReadArchive& operator=(ReadArchive&& o) noexcept {
    std::swap(z, o.z);
    std::swap(raw_fd, o.raw_fd);
    return *this;
  }
  ReadArchive(const ReadArchive&) = delete;
  ~ReadArchive() {
    if (z) zip_discard(z);
    if (raw_fd >= 0) ::close(raw_fd);
  }
};

bool ends_with_xlsx(std::string_view path) {
  if (path.size() < 5) return false;
  std::string tail(path.substr(path.size() - 5));
  for (char& ch : tail)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return tail == ".xlsx";
}

// Full Unicode lower-casing, as sheet names are compared without regard to case.
std::string lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

Result<ReadArchive> open_base(const std::string& path) {
  // Opened without waiting, and only as a regular file: a pipe or a device is refused, not read.
  auto opened = platform::ReadFile::open(path);
  if (!opened.ok()) return std::move(opened).take_error();
  int fd = opened->release();
  ReadArchive a;
  a.raw_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (a.raw_fd < 0) {
    int e = errno;
    ::close(fd);
    return err(platform::os_error_text(e));
  }
  zip_error_t error;
  zip_error_init(&error);
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    int e = errno;
    ::close(fd);
    return err(platform::os_error_text(e));
  }
  zip_source_t* src = zip_source_filep_create(file, 0, -1, &error);
  if (!src) {
    std::fclose(file);
    std::string text = platform::zip_error_text(&error);
    zip_error_fini(&error);
    return err(text);
  }
  a.z = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!a.z) {
    zip_source_free(src);
    std::string text = platform::zip_error_text(&error);
    zip_error_fini(&error);
    return err(text);
  }
  zip_error_fini(&error);
  return a;
}

// Present when the tag has the attribute; an attribute error ends the export.
Result<std::optional<std::string>> attr(const ElementTag& tag, std::string_view name) {
  return xml_attribute(tag, name);
}

struct BaseSheet {
  std::string part;  // entry name of the base sheet's part
  std::set<std::string> lower_names;
  uint64_t highest_id = 0;
};

// Finds the base sheet's part through the workbook and its relationships.
Result<BaseSheet> locate_base_sheet(const std::vector<ElementTag>& sheet_tags,
                                    const std::vector<ElementTag>& rel_tags, const std::string& sheet) {
  BaseSheet base;
  std::optional<std::string> base_rid;
  for (const auto& tag : sheet_tags) {
    auto name = attr(tag, "name");
    if (!name.ok()) return std::move(name).take_error();
    if (!name->has_value()) return err("Sheet 名缺失");
    if (**name == sheet) {
      auto rid = attr(tag, "r:id");
      if (!rid.ok()) return std::move(rid).take_error();
      base_rid = *rid;
    }
    base.lower_names.insert(lower(**name));
    auto id = attr(tag, "sheetId");
    if (!id.ok()) return std::move(id).take_error();
    uint64_t value = id->has_value() ? internal::parse_decimal(**id).value_or(0) : 0;
    base.highest_id = std::max(base.highest_id, value);
  }
  if (!base_rid) return err("主表 Sheet 不存在");
  std::optional<std::string> part;
  for (const auto& tag : rel_tags) {
    auto id = attr(tag, "Id");
    if (!id.ok()) return std::move(id).take_error();
    if (!id->has_value() || **id != *base_rid) continue;
    auto mode = attr(tag, "TargetMode");
    if (!mode.ok()) return std::move(mode).take_error();
    if (mode->has_value() && **mode == "External") return err("主表指向外部工作表");
    auto target = attr(tag, "Target");
    if (!target.ok()) return std::move(target).take_error();
    if (!target->has_value()) return err("工作表路径缺失");
    const std::string& t = **target;
    std::string resolved;
    if (!t.empty() && t[0] == '/') {
      size_t k = t.find_first_not_of('/');
      resolved = k == std::string::npos ? std::string() : t.substr(k);
    } else {
      resolved = "xl/" + t;
    }
    if (resolved.find("..") != std::string::npos || resolved.find('\\') != std::string::npos)
      return err("工作表路径不受支持");
    part = std::move(resolved);
  }
  if (!part) return err("找不到主表 XML");
  base.part = std::move(*part);
  return base;
}

std::string new_sheet_fragment(const std::string& name, uint64_t sheet_id, const std::string& rid) {
  return "<sheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" name=\"" +
         xml_escape(name) + "\" sheetId=\"" + std::to_string(sheet_id) + "\" r:id=\"" + rid + "\"/>";
}

std::string new_relationship_fragment(const std::string& rid, const std::string& part) {
  return "<Relationship xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\" Id=\"" + rid +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"" +
         part.substr(3) + "\"/>";
}

std::string new_override_fragment(const std::string& part) {
  return "<Override xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\" PartName=\"/" +
         part +
         "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
}

// The base package opened, its workbook-level parts read and the base sheet's part located and read.
struct BasePackage {
  ReadArchive archive;
  internal::RawArchive raw;  // the same entries' records as stored, in the same order
  std::vector<std::string> entry_names;
  std::string workbook, rels, types;
  std::vector<ElementTag> rel_tags;
  BaseSheet located;
  internal::LargeText sheet_text;
  MasterSheetScanPtr scan;
};

Result<BasePackage> read_base_package(const std::string& source, const std::string& sheet, size_t header) {
  BasePackage p;
  auto base = open_base(source);
  if (!base.ok()) return std::move(base).take_error();
  p.archive = std::move(*base);
  zip_t* za = p.archive.z;
  const zip_int64_t entry_count = zip_get_num_entries(za, 0);
  p.entry_names.reserve(static_cast<size_t>(std::max<zip_int64_t>(entry_count, 0)));
  for (zip_int64_t i = 0; i < entry_count; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!name) return err(platform::zip_archive_error_text(za));
    p.entry_names.emplace_back(name);
  }
  auto raw = internal::read_raw_archive(p.archive.raw_fd);
  if (!raw.ok()) return std::move(raw).take_error();
  if (raw->entries.size() != p.entry_names.size()) return err(internal::zip_error_text(ZIP_ER_INCONS));
  p.raw = std::move(*raw);
  for (const auto& name : p.entry_names) {
    if (name.rfind("_xmlsignatures/", 0) == 0) return err("主工作簿包含数字签名，请先提供未签名副本再追加列");
  }
  auto workbook = read_package_part(za, kWorkbookPart);
  if (!workbook.ok()) return std::move(workbook).take_error();
  p.workbook = std::move(*workbook);
  auto rels = read_package_part(za, kRelsPart);
  if (!rels.ok()) return std::move(rels).take_error();
  p.rels = std::move(*rels);
  auto types = read_package_part(za, kTypesPart);
  if (!types.ok()) return std::move(types).take_error();
  p.types = std::move(*types);
  auto sheet_tags = scan_xml_elements(p.workbook, "sheet");
  if (!sheet_tags.ok()) return std::move(sheet_tags).take_error();
  auto rel_tags = scan_xml_elements(p.rels, "Relationship");
  if (!rel_tags.ok()) return std::move(rel_tags).take_error();
  p.rel_tags = std::move(*rel_tags);
  auto located = locate_base_sheet(*sheet_tags, p.rel_tags, sheet);
  if (!located.ok()) return std::move(located).take_error();
  p.located = std::move(*located);
  // The sheet is scanned while it is inflated; a failure to read it comes before what the scan found.
  QD_TRY(read_large_package_part(za, p.located.part, p.sheet_text,
                                 [&](internal::TextSource& text) -> Result<void> {
                                   auto scan = scan_master_sheet(text, header);
                                   if (!scan.ok()) return std::move(scan).take_error();
                                   p.scan = std::move(*scan);
                                   return {};
                                 }));
  return p;
}

}  // namespace

Result<void> verify_link_sources(const std::vector<records::Source>& sources) {
  return internal::sources_unchanged(sources);
}

Result<void> link_export_run(const std::string& target, const records::Append& request,
                             const std::vector<records::ExportSheet>& sheets) {
  // Target and request.
  // A name without the extension is not an existing file to protect: say what is missing.
  if (!ends_with_xlsx(target)) return err("目标文件缺少 .xlsx 扩展名，请保存为 .xlsx 文件");
  if (platform::path_exists_nofollow(target))
    return err("请选择不存在的新 XLSX 文件，不能覆盖原文件或已有结果");
  // Held from here on: the copy lands in this folder or nowhere, whatever happens to its path while it
  // is made. Its failure is told where the copy's file would be created.
  auto folder = platform::OutputFolder::open(target);
  if (request.header == 0 || request.columns.empty()) return err("追加列的数据范围无效");
  for (const auto& row : request.rows) {
    if (row.size() != request.columns.size()) return err("追加列的数据范围无效");
  }
  bool base_listed = false;
  for (const auto& s : request.sources) base_listed = base_listed || s.path == request.source;
  if (!base_listed) return err("缺少主表加载指纹，请重新加载");
  QD_TRY(verify_link_sources(request.sources));
  // The package is read, and the base sheet's part scanned, while the workbook reader loads the base:
  // all of it only reads the file, and the failures are still reported in the order of the steps.
  std::future<Result<BasePackage>> package_job;
  try {
    package_job =
        std::async(std::launch::async, read_base_package, request.source, request.sheet, request.header);
  } catch (const std::system_error&) {
    package_job =
        std::async(std::launch::deferred, read_base_package, request.source, request.sheet, request.header);
  }
  auto loaded = internal::load_sheet(request.source, request.sheet);
  if (!loaded.ok()) return std::move(loaded).take_error();
  if (request.header + request.rows.size() != loaded->rows)
    return err("结果行数与主表不一致，不能保留主表格式追加");
  const size_t expected_sheets = loaded->sheet_count + sheets.size();

  auto package = package_job.get();
  if (!package.ok()) return std::move(package).take_error();
  const auto& entry_names = package->entry_names;
  std::string& workbook = package->workbook;
  std::string& rels = package->rels;
  std::string& types = package->types;
  const auto& rel_tags = package->rel_tags;
  BaseSheet& located = package->located;
  internal::LargeText& sheet_text = package->sheet_text;
  // The rewritten base sheet stays pieces of the original text and of the new cells; it is deflated
  // from the pieces, so the (possibly several hundred MB) new text is never built whole.
  SheetPieces sheet_pieces;
  QD_TRY(master_sheet_pieces(*package->scan, sheet_text, request.header, request.columns, request.rows,
                             loaded->columns, sheet_pieces));
  std::map<std::string, std::string> replacements;

  // Auxiliary sheets: unique names, part names, relationship ids and sheet ids.
  std::set<std::string> names(entry_names.begin(), entry_names.end());
  std::set<std::string> rel_ids;
  for (const auto& tag : rel_tags) {
    auto id = xml_attribute(tag, "Id");
    if (id.ok() && id->has_value()) rel_ids.insert(**id);
  }
  std::vector<std::string> new_parts;
  uint64_t sheet_id = located.highest_id;
  // The three workbook-level parts are searched for their insertion point once; the new elements are
  // gathered and put in with one splice each, so the cost stays linear in the number of sheets.
  std::optional<ClosingTagSlot> wb_slot, rels_slot, types_slot;
  std::string wb_fragments, rels_fragments, types_fragments;
  // Per requested name, the last counter its de-duplication reached: the names before it are taken
  // for good, so many sheets of one name do not retry them all.
  std::map<std::string, size_t> last_counter;
  for (size_t i = 0; i < sheets.size(); ++i) {
    const auto& aux = sheets[i];
    std::string candidate = aux.name;
    size_t& counter = last_counter.try_emplace(aux.name, 1).first->second;
    if (counter > 1) candidate = aux.name + "_" + std::to_string(counter);
    while (located.lower_names.count(lower(candidate))) {
      ++counter;
      candidate = aux.name + "_" + std::to_string(counter);
    }
    if (internal::utf8_length(candidate) > 31) return err("辅助 Sheet 名称过长");
    located.lower_names.insert(lower(candidate));
    size_t n = i + 1;
    while (names.count("xl/worksheets/larkspire" + std::to_string(n) + ".xml")) ++n;
    std::string part = "xl/worksheets/larkspire" + std::to_string(n) + ".xml";
    names.insert(part);
    std::string rid = "rIdLarkspire" + std::to_string(n);
    while (rel_ids.count(rid)) rid += '_';
    rel_ids.insert(rid);
    ++sheet_id;
    if (i == 0) {
      auto wb = find_closing_tag_slot(workbook, "sheets");
      if (!wb.ok()) return std::move(wb).take_error();
      wb_slot = std::move(*wb);
      auto rl = find_closing_tag_slot(rels, "Relationships");
      if (!rl.ok()) return std::move(rl).take_error();
      rels_slot = std::move(*rl);
      auto ty = find_closing_tag_slot(types, "Types");
      if (!ty.ok()) return std::move(ty).take_error();
      types_slot = std::move(*ty);
    }
    wb_fragments += new_sheet_fragment(candidate, sheet_id, rid);
    rels_fragments += new_relationship_fragment(rid, part);
    types_fragments += new_override_fragment(part);
    auto helper = write_helper_sheet(aux);
    if (!helper.ok()) return std::move(helper).take_error();
    replacements[part] = std::move(*helper);
    new_parts.push_back(part);
  }
  if (!sheets.empty()) {
    replacements[kWorkbookPart] = fill_closing_tag_slot(workbook, *wb_slot, wb_fragments);
    replacements[kRelsPart] = fill_closing_tag_slot(rels, *rels_slot, rels_fragments);
    replacements[kTypesPart] = fill_closing_tag_slot(types, *types_slot, types_fragments);
  }

  // The copy, in a new file of the target's folder that has no name until it is published and is
  // removed on every failure.
  if (!folder.ok()) return std::move(folder).take_error();
  auto temp = platform::OutputFile::create(*folder, ".larkspire-", ".xlsx");
  if (!temp.ok()) return std::move(temp).take_error();
  {
    auto writer = internal::PackageWriter::create(temp->fd());
    if (!writer.ok()) return std::move(writer).take_error();
    auto& w = **writer;
    const auto& raw = package->raw.entries;
    for (size_t i = 0; i < entry_names.size(); ++i) {
      auto hit = replacements.find(entry_names[i]);
      if (entry_names[i] == located.part) {
        QD_TRY(w.add_pieces(entry_names[i], sheet_pieces.pieces, &raw[i]));
      } else if (hit != replacements.end()) {
        QD_TRY(w.add(entry_names[i], hit->second, &raw[i]));
      } else {
        QD_TRY(w.copy_raw(package->archive.raw_fd, raw[i]));
      }
    }
    for (const auto& part : new_parts) QD_TRY(w.add(part, replacements.at(part)));
    QD_TRY(w.finish(package->raw.comment));
  }
  // Flushed now, before it is read back; the publication gives the file the mode of every new output
  // (0666 less the umask), and until then it keeps the private mode it was created with.
  if (::fsync(temp->fd()) != 0) return err(platform::os_error_text(errno));
  replacements.clear();
  std::vector<std::string_view>().swap(sheet_pieces.pieces);
  std::vector<std::string>().swap(sheet_pieces.texts);
  sheet_text.release();
  const std::string temp_path = temp->read_path();
  // The loader and the messages take paths as text; a folder name that is not UTF-8 cannot be one
  // (also when the copy itself is read through its descriptor).
  if (!internal::valid_utf8(temp_path) || !internal::valid_utf8(platform::parent_dir_of(target).string())) {
    return err("结果路径编码错误");
  }

  // Validation and publication.
  auto copy = internal::load_output_sheet(temp_path, request.sheet);
  if (!copy.ok()) return err("导出副本校验失败，未保存结果：" + copy.error());
  if (copy->sheet_count != expected_sheets) return err("导出副本的 Sheet 清单校验失败，未保存结果");
  QD_TRY(verify_link_sources(request.sources));
  auto moved = temp->publish_new();
  if (!moved.ok()) return err("无法保存结果（目标可能已存在）：" + moved.error());
  return {};
}

Result<void> export_linked_copy(const std::string& path, const records::Append& request,
                                const std::vector<records::ExportSheet>& sheets) {
  return link_export_run(path, request, sheets);
}

}  // namespace qd::link_export
