// .docx package reader: libzip for the directory, the shared zip entry reader for the data. Declared
// sizes are only a first check: every read is bounded by the bytes actually inflated.
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sha256.h"
#include "platform/zip_entry.h"
#include "word_compare/internal/docx_package.h"
#include "word_compare/internal/docx_xml.h"

namespace qd::word_compare {

namespace {

constexpr const char* kStandingWarning =
    "格式样式、完整分页、复杂对象属性未比较；本结果不表示完整 Word 文档一致";
constexpr const char* kResourceWarning = "资源按包内路径比较；重命名不等同于对象新增，嵌入文件内部未比较";
constexpr const char* kTotalTooLarge = "解压内容超过 200 MB";
constexpr const char* kNotAPackage = "不是有效 DOCX，可能已加密或损坏";

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

enum class PartClass { Skipped, Text, Resource, Relationships };

bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

PartClass classify(std::string_view name) {
  // A folder entry, which zip tools write for "word/media/" and the like, is no part: read as a
  // resource it would differ between two copies of one document zipped by different tools.
  if (ends_with(name, "/")) return PartClass::Skipped;
  if (starts_with(name, "word/media/") || starts_with(name, "word/embeddings/")) return PartClass::Resource;
  if (name == "word/document.xml" || name == "word/footnotes.xml" || name == "word/endnotes.xml" ||
      ((starts_with(name, "word/header") || starts_with(name, "word/footer")) && ends_with(name, ".xml")))
    return PartClass::Text;
  if (starts_with(name, "word/") && ends_with(name, ".rels")) return PartClass::Relationships;
  return PartClass::Skipped;
}

std::string zip_error_text(zip_t* za) {
  return platform::zip_archive_error_text(za);
}

// Reads one entry, stopping one byte past the part limit and as soon as the package's inflated total
// would pass its own limit (`total` counts declared sizes plus whatever an entry yields beyond them).
Result<std::string> read_entry(platform::ZipEntryReader& entry, uint64_t declared, uint64_t& total,
                               bool* part_too_large) {
  *part_too_large = false;
  std::string data;
  data.reserve(static_cast<size_t>(std::min<uint64_t>(declared, kMaxFileBytes + 1)));
  char buf[64 * 1024];
  while (data.size() <= kMaxFileBytes) {
    uint64_t room = kMaxFileBytes + 1 - data.size();
    auto n = entry.read(buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, room)));
    if (!n) return std::move(n).take_error();
    if (*n == 0) break;
    data.append(buf, *n);
    if (data.size() > declared && total + (data.size() - declared) > kMaxTotalBytes)
      return err(kTotalTooLarge);
  }
  if (data.size() > declared) total += data.size() - declared;
  if (data.size() > kMaxFileBytes) *part_too_large = true;
  return data;
}

Result<void> collect_links(const XmlNode& root, const std::string& part,
                           std::vector<records::Block>& blocks) {
  for (const XmlNode& top : root.children) {
    for (const XmlNode& rel : top.children) {
      if (!ends_with(attribute_value(rel, "Type").value_or(""), "/hyperlink")) continue;
      records::Block block;
      block.id = part + "#" + attribute_value(rel, "Id").value_or("");
      block.kind = "link";
      block.text = attribute_value(rel, "Target").value_or("");
      blocks.push_back(std::move(block));
      if (blocks.size() > kMaxBlocks) return err(kTooManyBlocksMessage);
    }
  }
  return ok();
}

// A part that cannot be read as XML is named, so the user learns which part of the package is
// damaged; a cancelled read is no fault of the part.
std::string part_failure(const std::string& part, const std::string& message) {
  if (message == kCancelledMessage || message == kTooManyBlocksMessage) return message;
  return "部件 " + part + " 无法读取：" + message;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Markup is mostly ASCII: eight bytes at a time while no high bit is set.
    uint64_t word;
    if (n - i >= 8 && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

std::pair<bool, std::string_view> block_part_key(const records::Block& block) {
  std::string_view id = block.id;
  return {!starts_with(id, "word/document.xml"), id.substr(0, id.find('#'))};
}

Result<records::Document> read_docx_package(const std::string& path) {
  std::string lower = path;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!ends_with(lower, ".docx")) return err("首版仅支持普通 .docx，请将旧 DOC 另存为 DOCX");

  bool missing = false;
  auto info = platform::stat_file(path, &missing);
  if (!info) return missing ? err(platform::missing_file_text(path)) : std::move(info).take_error();
  if (info->size > kMaxFileBytes) return err("文件超过 20 MB");
  bool file_too_large = false;
  auto bytes = platform::read_file_bounded(path, kMaxFileBytes, &file_too_large);
  if (!bytes) return std::move(bytes).take_error();
  // The file grew after its metadata was read.
  if (file_too_large) return err("文件超过 20 MB");

  records::Document doc;
  doc.path = path;
  doc.fingerprint = platform::sha256_hex(*bytes);

  // libzip opens an empty source as an empty archive; an empty file is no package at all.
  if (bytes->empty()) return err(kNotAPackage);
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &zerr);
  Archive archive;
  if (source) {
    archive.reset(zip_open_from_source(source, ZIP_RDONLY, &zerr));
    if (!archive) zip_source_free(source);
  }
  zip_error_fini(&zerr);
  if (!archive) return err(kNotAPackage);
  zip_t* za = archive.get();

  zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0) return err(kNotAPackage);
  if (static_cast<uint64_t>(count) > kMaxEntries) return err("包内文件过多");

  doc.warnings.emplace_back(kStandingWarning);
  uint64_t total = 0;
  bool body_seen = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) return err(zip_error_text(za));
    // The reader stops each entry at the part limit and counts overlong entries against the package
    // total itself.
    auto entry = platform::ZipEntryReader::open(za, static_cast<zip_uint64_t>(i),
                                                platform::ZipEntryReader::Overrun::allow);
    if (!entry) return std::move(entry).take_error();
    std::string name = (st.valid & ZIP_STAT_NAME) && st.name ? st.name : "";
    uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;

    if (__builtin_add_overflow(total, declared, &total)) return err("包大小溢出");
    if (total > kMaxTotalBytes) return err(kTotalTooLarge);
    if (declared > kMaxFileBytes) return err("单个部件过大");

    PartClass cls = classify(name);
    if (cls == PartClass::Skipped) continue;

    bool part_too_large = false;
    auto data = read_entry(*entry, declared, total, &part_too_large);
    if (!data) return std::move(data).take_error();
    if (part_too_large) return err("部件超限");

    if (cls == PartClass::Resource) {
      records::Block block;
      block.id = name;
      block.kind = "resource";
      block.text =
          name + "\n" + std::to_string(data->size()) + " 字节\nSHA256 " + platform::sha256_hex(*data);
      doc.blocks.push_back(std::move(block));
      doc.warnings.emplace_back(kResourceWarning);
    } else {
      if (!is_valid_utf8(*data)) return err(part_failure(name, "XML 编码暂不支持，请另存为标准 DOCX"));
      // A text part may give only the blocks the document has room for; its tree stops at the first
      // one too many.
      const size_t room = doc.blocks.size() < kMaxBlocks ? kMaxBlocks - doc.blocks.size() : 0;
      auto tree = docx_xml_tokenizer(*data, cls == PartClass::Relationships ? SIZE_MAX : room);
      if (!tree) return err(part_failure(name, tree.error()));
      data->clear();
      data->shrink_to_fit();
      if (cls == PartClass::Relationships) {
        QD_TRY(collect_links(*tree, name, doc.blocks));
      } else {
        if (name == "word/document.xml") body_seen = true;
        collect_docx_warnings(*tree, doc.warnings);
        QD_TRY(collect_docx_blocks(*tree, name, doc.blocks, doc.warnings));
      }
    }
    if (doc.blocks.size() > kMaxBlocks) return err(kTooManyBlocksMessage);
  }
  if (!body_seen) return err("未找到标准 Word 正文部件，当前不支持此文档布局");

  std::sort(doc.warnings.begin(), doc.warnings.end());
  doc.warnings.erase(std::unique(doc.warnings.begin(), doc.warnings.end()), doc.warnings.end());
  std::stable_sort(
      doc.blocks.begin(), doc.blocks.end(),
      [](const records::Block& a, const records::Block& b) { return block_part_key(a) < block_part_key(b); });
  return doc;
}

Result<std::string> word_package_body(const std::string& path, const std::string& fingerprint) {
  bool missing = false;
  auto info = platform::stat_file(path, &missing);
  if (!info) return missing ? err(platform::missing_file_text(path)) : std::move(info).take_error();
  if (info->size > kMaxFileBytes) return err("文件超过20MB");
  bool too_large = false;
  auto bytes = platform::read_file_bounded(path, kMaxFileBytes, &too_large);
  if (!bytes) return std::move(bytes).take_error();
  if (too_large || platform::sha256_hex(*bytes) != fingerprint) return err("源文件已变化，请重新打开后预览");
  return bytes;
}

}  // namespace qd::word_compare
