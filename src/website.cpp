/*
 * Opens the configured website address in the default handler and turns any failure into one fixed
 * user message.
 */
#include "website.h"

#include <string>

#include "app_config.h"
#include "platform/desktop_open.h"

namespace qd::app {

Result<void> open_official_website() {
  if (!platform::open_in_default_handler(std::string(config::kWebsite)).ok())
    return err("无法打开默认浏览器，请复制官网链接后打开");
  return ok();
}

}  // namespace qd::app
