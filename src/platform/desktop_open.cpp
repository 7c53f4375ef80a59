/*
 * Launches the desktop's default handler for an address through GIO and turns any GError into the
 * failure text, freeing it either way.
 */
#include "platform/desktop_open.h"

#include <gio/gio.h>

namespace qd::platform {

Result<void> open_in_default_handler(const std::string& address) {
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  std::string why = error && error->message ? error->message : "";
  if (error) g_error_free(error);
  if (!launched) return err(why);
  return ok();
}

}  // namespace qd::platform
