// word_read and word_package over generated 20 MB .docx packages in a temporary folder.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "word_compare/word_compare.h"

namespace {

namespace fs = std::filesystem;
using qd::word_compare::word_package;
using qd::word_compare::word_read;
using qd::word_compare::word_read_begin;

// One archive member. `store` writes the bytes uncompressed; otherwise they are deflated.
struct Entry {
  std::string name;
  std::string data;
  bool store;
};

// Creates or truncates the archive and adds each entry straight from its string. libzip reads
// those buffers only at zip_close, so `entries` must outlive the call. Throws if the archive
// cannot be created or written.
void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) throw std::runtime_error("cannot create " + path.string());
  for (const Entry& e : entries) {
    zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    // Level 6 applies only to the deflated members.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(za) != 0) throw std::runtime_error(zip_strerror(za));
}

// Namespace declarations shared by the document and header parts, so their w: and r: prefixes
// resolve.
const char* kNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A bold run whose spaces are kept as written.
std::string run(const std::string& text) {
  return "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// `paragraphs` paragraphs and `tables` 3x3 tables interleaved, each paragraph about `words` words long.
std::string body(int paragraphs, int tables, int words) {
  std::string filler;
  for (int i = 0; i < words; ++i) filler += "比较文字 text ";
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ") + kNs + "><w:body>";
  // Paragraphs per table. For 7800 paragraphs and 2000 tables this is 3, so a table follows
  // paragraphs 3, 6, ... 6000, and `t` stops further tables. With no tables the divisor is never
  // 0, and `(p + 1) % every` never reaches 0.
  int every = tables > 0 ? paragraphs / tables : paragraphs + 1;
  for (int p = 0, t = 0; p < paragraphs; ++p) {
    xml +=
        "<w:p><w:pPr><w:pStyle w:val=\"" + std::string(p % 50 == 0 ? "Heading1" : "Normal") + "\"/></w:pPr>";
    xml +=
        run("段落 " + std::to_string(p) + " ") + run(filler) + "<w:r><w:tab/></w:r>" + run("end") + "</w:p>";
    if (t < tables && (p + 1) % every == 0) {
      ++t;
      xml += "<w:tbl><w:tblPr/><w:tblGrid/>";
      for (int r = 0; r < 3; ++r) {
        xml += "<w:tr>";
        for (int c = 0; c < 3; ++c) {
          xml += "<w:tc><w:tcPr>";
          // Column A is merged vertically: row 0 starts the merge and rows 1 and 2 continue it.
          if (c == 0) xml += r == 0 ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>";
          xml +=
              "</w:tcPr><w:p>" + run("格 " + std::to_string(r) + "," + std::to_string(c)) + "</w:p></w:tc>";
        }
        xml += "</w:tr>";
      }
      xml += "</w:tbl>";
    }
  }
  return xml + "</w:body></w:document>";
}

// Builds both packages once, in one temporary folder that it removes on destruction.
struct Fixture {
  fs::path dir;
  std::string mixed;  // paragraphs, tables and images filling the file to about 20 MB
  std::string text;   // text only: a large body part in a small file
  uintmax_t mixed_size = 0, text_size = 0;

  Fixture() {
    std::random_device rd;
    // A random suffix keeps concurrent runs from sharing a folder.
    dir = fs::temp_directory_path() / ("word_read_bench_" + std::to_string(rd()));
    fs::create_directories(dir);
    // A fixed seed, so the image bytes are the same on every run.
    std::mt19937 gen(42);
    std::vector<Entry> entries{
        {"[Content_Types].xml", "<Types/>", false},
        {"word/document.xml", body(7800, 2000, 12), false},
        {"word/header1.xml", std::string("<w:hdr ") + kNs + "><w:p>" + run("页眉") + "</w:p></w:hdr>",
         false}};
    std::string rels = "<Relationships>";
    for (int i = 0; i < 100; ++i)
      rels += "<Relationship Id=\"rId" + std::to_string(i) +
              "\" Type=\"x/hyperlink\" Target=\"https://example.com/" + std::to_string(i) + "\"/>";
    entries.push_back({"word/_rels/document.xml.rels", rels + "</Relationships>", false});
    // 19 images of 1,000,000 random bytes, stored rather than deflated because random bytes do not
    // shrink; they supply most of the roughly 20 MB.
    for (int i = 0; i < 19; ++i) {
      std::string image(1000000, '\0');
      for (char& c : image) c = static_cast<char>(gen());
      entries.push_back({"word/media/image" + std::to_string(i) + ".png", std::move(image), true});
    }
    mixed = (dir / "mixed.docx").string();
    write_zip(mixed, entries);
    text = (dir / "text.docx").string();
    // Only the document part: 10000 paragraphs of 100 filler words and no tables. Being repetitive
    // text, it compresses to a small file.
    write_zip(text, {{"word/document.xml", body(10000, 0, 100), false}});
    mixed_size = fs::file_size(mixed);
    text_size = fs::file_size(text);
  }
  ~Fixture() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on first use by a benchmark, not at program start, and reused by all three benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Times word_read_begin plus word_read on each iteration. `blocks` keeps the count from the last
// iteration. Throughput is iterations times the file size on disk.
void read_once(benchmark::State& state, const std::string& path, uintmax_t size) {
  size_t blocks = 0;
  for (auto _ : state) {
    word_read_begin();
    auto doc = word_read(path);
    if (!doc.ok()) {
      state.SkipWithError(doc.error().c_str());
      return;
    }
    blocks = doc->blocks.size();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_WordReadMixed20MB(benchmark::State& state) {
  read_once(state, fixture().mixed, fixture().mixed_size);
}
void BM_WordReadTextBody(benchmark::State& state) {
  read_once(state, fixture().text, fixture().text_size);
}
void BM_WordPackage20MB(benchmark::State& state) {
  // One untimed read supplies the fingerprint; only word_package runs inside the loop.
  word_read_begin();
  auto doc = word_read(fixture().mixed);
  if (!doc.ok()) {
    state.SkipWithError(doc.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto bytes = word_package(fixture().mixed, doc->fingerprint);
    if (!bytes.ok()) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().mixed_size));
}

// Each benchmark runs for at least 2 seconds and reports in milliseconds.
BENCHMARK(BM_WordReadMixed20MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WordReadTextBody)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WordPackage20MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
