/*
 * Both entry points do nothing and always fail with the same error text.
 */
#include "examples.h"
#include "website.h"

namespace qd::app {

Result<records::ExamplePaths> example_paths(const std::filesystem::path&, const std::string&) {
  return err("该功能尚未提供");
}
Result<void> open_official_website() { return err("该功能尚未提供"); }

}  // namespace qd::app
