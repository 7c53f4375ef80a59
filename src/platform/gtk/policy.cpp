/*
 * Holds the host's pure decision rules, free of toolkit types. They cover the page's policy
 * header, allow-list checks for facilities and events, origin tests for addresses, the choice of
 * CPU painting, the language list for the toolkit's own texts, and case-blind filter patterns.
 * Every function works only on its arguments and the compiled-in lists, with no shared state.
 */
#include "platform/gtk/policy.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "app_config.h"

namespace qd::platform::gtk {

std::string content_security_policy() {
  // Commands travel over the script message handler, not a network connection, so connections are
  // limited to the page's own origin.
  return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
         "worker-src 'self' blob:; connect-src 'self'";
}

// A linear, exact, case-sensitive match against the configured list.
bool facility_allowed(std::string_view facility) {
  for (std::string_view f : config::kAllowedFacilities)
    if (f == facility) return true;
  return false;
}

bool event_allowed(std::string_view event) {
  for (std::string_view e : config::kAllowedEvents)
    if (e == event) return true;
  return false;
}

std::string refused_message(std::string_view facility) {
  return "页面无权调用该宿主功能：" + std::string(facility);
}

bool is_own_origin(std::string_view uri) {
  if (uri.substr(0, kOrigin.size()) != kOrigin) return false;
  return uri.size() == kOrigin.size() || uri[kOrigin.size()] == '/' || uri[kOrigin.size()] == '?' ||
         uri[kOrigin.size()] == '#';
}

bool navigation_allowed(std::string_view uri) {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  // A blob address passes only when the address inside it, after the five-character prefix, is our
  // own origin.
  if (uri.substr(0, 5) == "blob:") return is_own_origin(uri.substr(5));
  return is_own_origin(uri);
}

std::string origin_path(std::string_view uri) {
  std::string_view rest = uri.substr(kOrigin.size());
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.empty()) return "/";
  return std::string(rest);
}

bool cpu_painting_wanted(bool user_chose, int render_nodes, std::string_view always_software) {
  if (user_chose) return false;
  // With no render node, the CPU is chosen whatever the variable says.
  if (render_nodes == 0) return true;
  // Mesa's reading of a yes.
  std::string v;
  for (char c : always_software) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "true" || v == "y" || v == "yes";
}

int render_node_count(const std::string& dir) {
  std::error_code ec;
  int count = 0;
  // A read error stops the scan, and the count found so far is returned.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) ++count;
  return count;
}

std::string toolkit_language(std::string_view language) {
  // fr_FR gives zh_CN:fr_FR, an unset value gives zh_CN, and zh_TW gives "".
  if (language.substr(0, 2) == "zh") return "";
  std::string list = "zh_CN";
  if (!language.empty()) list += ":" + std::string(language);
  return list;
}

bool plain_c_locale(std::string_view messages_locale) {
  return messages_locale.empty() || messages_locale == "C" || messages_locale == "POSIX";
}

std::string case_insensitive_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string p = "*.";
  for (char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      p += '[';
      p += static_cast<char>(std::tolower(u));
      p += static_cast<char>(std::toupper(u));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      p += '[';
      p += c;
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

}  // namespace qd::platform::gtk
