#include "website.h"

#include <gio/gio.h>

#include <string>

#include "app_config.h"

namespace qd::app {

Result<void> open_official_website() {
  // The desktop's default handler for the address, started directly: no shell sees the text.
  const std::string address(config::kWebsite);
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  if (!launched) return err("无法打开默认浏览器，请复制官网链接后打开");
  return ok();
}

}  // namespace qd::app
