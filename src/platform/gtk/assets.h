// The embedded front end: a table of Brotli-compressed files keyed by their path on the page's origin,
// its lookup with the start-page fallbacks, content types and unpacking. No toolkit types here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qd::platform::gtk {

struct AssetEntry {
  const char* key;            // "/index.html", "/assets/index-XXXXXXXX.js", ...
  const unsigned char* data;  // Brotli stream
  uint64_t stored_size;
  uint64_t size;  // bytes after unpacking
};

struct AssetTable {
  const AssetEntry* entries = nullptr;
  size_t count = 0;
};

// The table linked into the program by the build's asset step.
AssetTable embedded_assets();

// The default window icon (PNG) linked into the program.
struct IconBytes {
  const unsigned char* data;
  size_t size;
};
IconBytes embedded_window_icon();

// The entry that answers a request for `path` (the path part of the address, query removed): the
// exact key; "index.html", "" and "/" are the start page; then path + ".html", path + "/index.html",
// and finally the start page. Null only when the table has no start page.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// Media type by extension; unknown extensions are served as bytes.
std::string_view content_type_for(std::string_view key);

// Unpacks one entry; the result has exactly the recorded size.
Result<std::string> unpack_asset(const AssetEntry& entry);

}  // namespace qd::platform::gtk
