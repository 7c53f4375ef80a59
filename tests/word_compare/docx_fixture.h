// Small .docx packages built inside the tests.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qd::word_compare::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool store = false;  // stored as is instead of deflated
};

// Builds a zip archive in memory with the entries in the given order.
inline std::string build_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (!out) throw std::runtime_error("zip buffer");
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &ze);
  if (!za) throw std::runtime_error("zip open");
  for (const ZipEntry& e : entries) {
    zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    zip_int64_t index = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error(zip_strerror(za));
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                             1);
  }
  if (zip_close(za) != 0) throw std::runtime_error(zip_strerror(za));
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(out, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

// Rewrites the uncompressed size an entry declares, in its local header and in the central directory.
inline void patch_declared_size(std::string& zip, const std::string& name, uint32_t size) {
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, zip.data() + at, 2);
    return v;
  };
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, zip.data() + at, 4);
    return v;
  };
  bool found = false;
  for (size_t at = 0; at + 46 <= zip.size(); ++at) {
    if (u32(at) != 0x02014b50) continue;
    uint16_t name_len = u16(at + 28);
    if (zip.compare(at + 46, name_len, name) != 0) continue;
    std::memcpy(zip.data() + at + 24, &size, 4);
    std::memcpy(zip.data() + u32(at + 42) + 22, &size, 4);
    found = true;
  }
  if (!found) throw std::runtime_error("no such entry: " + name);
}

inline constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A body part around the given body content.
inline std::string document_xml(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") +
         kWordNs + "><w:body>" + body + "</w:body></w:document>";
}

inline std::string paragraph(const std::string& text) {
  return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

inline std::string paragraphs(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += paragraph("段落" + std::to_string(i + 1));
  return out;
}

inline std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// A folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("word_compare_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes the bytes to a file of that name in the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path p = path_ / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p.string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qd::word_compare::testing
