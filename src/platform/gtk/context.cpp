/*
 * Builds the start-up Context from the generated app_config constants. It fills in package names,
 * the parsed version, the config identity and one main-window entry that the setup step creates,
 * plus the asset table passed in. A malformed version text makes the whole context fail.
 */
#include <charconv>
#include <string_view>

#include "app_config.h"
#include "platform/gtk/host.h"

namespace qd::platform::gtk {
namespace {

// "MAJOR.MINOR.PATCH", digits only.
bool parse_version(std::string_view text, PackageInfo& out) {
  // "1.22.3" gives 1, 22 and 3. "1.2", "1.2.3-rc", "1..3" and a part too large for unsigned all
  // fail.
  unsigned* parts[] = {&out.major, &out.minor, &out.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return false;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return false;
      ++p;
    }
  }
  // Trailing characters after the patch number are rejected.
  return p == end;
}

}  // namespace

Result<Context> generated_context(AssetTable assets) {
  Context c;
  c.package.name = config::kProductName;
  c.package.description = config::kDescription;
  c.package.package_name = config::kPackageName;
  if (!parse_version(config::kVersion, c.package))
    return err("invalid version text \"" + std::string(config::kVersion) + "\"");
  c.config.product_name = config::kProductName;
  c.config.version = config::kVersion;
  c.config.identifier = config::kIdentifier;

  WindowEntry main;
  main.label = config::kMainWindow.label;
  main.url = config::kMainWindow.url;
  main.title = config::kMainWindow.title;
  main.width = config::kMainWindow.width;
  main.height = config::kMainWindow.height;
  main.min_width = config::kMainWindow.min_width;
  main.min_height = config::kMainWindow.min_height;
  main.create = false;  // the setup step builds it
  c.config.windows.push_back(main);
  c.assets = assets;
  return c;
}

}  // namespace qd::platform::gtk
