/*
 * Serves the embedded front end from a linked table. find_asset maps a request path to an entry by
 * linear search with start-page fallbacks. content_type_for picks a media type by file suffix, and
 * unpack_asset decompresses an entry's Brotli stream into a buffer of its recorded size. The
 * window icon comes from weak symbols, so a program linked without one gets an empty result
 * instead of a link error.
 */
#include "platform/gtk/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cstring>

namespace qd::platform::gtk {
namespace {

// Linear scan; the first entry with an equal key wins.
const AssetEntry* exact(const AssetTable& table, std::string_view key) {
  for (size_t i = 0; i < table.count; ++i)
    if (key == table.entries[i].key) return &table.entries[i];
  return nullptr;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  constexpr std::string_view kStart = "/index.html";
  if (path.empty() || path == "/" || path == "index.html") return exact(table, kStart);
  std::string key(path);
  // Keys carry a leading slash, so "app" becomes "/app" and is tried as "/app", then "/app.html",
  // then "/app/index.html".
  if (key.front() != '/') key.insert(key.begin(), '/');
  if (const AssetEntry* e = exact(table, key)) return e;
  if (const AssetEntry* e = exact(table, key + ".html")) return e;
  std::string folder = key;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (const AssetEntry* e = exact(table, folder + "/index.html")) return e;
  // Any other path gets the start page, so routes handled by the page itself still load it.
  return exact(table, kStart);
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".xml", "application/xml"},
  }};
  // Suffixes are compared case-sensitively: "logo.PNG" is served as application/octet-stream.
  for (const auto& [ext, type] : kTypes)
    if (ends_with(key, ext)) return type;
  return "application/octet-stream";
}

Result<std::string> unpack_asset(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // decoded goes in as the buffer's capacity and comes out as the count written. Any length other
  // than the recorded size counts as a damaged entry.
  size_t decoded = out.size();
  const BrotliDecoderResult r = BrotliDecoderDecompress(entry.stored_size, entry.data, &decoded,
                                                        reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size)
    return err(std::string("嵌入资源已损坏：") + entry.key);
  return out;
}

}  // namespace qd::platform::gtk

extern "C" {
extern const unsigned char qd_window_icon_png[] __attribute__((weak));
extern const unsigned char qd_window_icon_png_end[] __attribute__((weak));
}

namespace qd::platform::gtk {

// Weak: a program linked without the icon simply has none.
IconBytes embedded_window_icon() {
  // If either weak symbol is unresolved, the result is null with size zero.
  if (!qd_window_icon_png || !qd_window_icon_png_end) return {nullptr, 0};
  return {qd_window_icon_png, static_cast<size_t>(qd_window_icon_png_end - qd_window_icon_png)};
}

}  // namespace qd::platform::gtk
