// The host's rules for the page, free of toolkit types: the content-security policy, the allow-list of
// host facilities and events, which addresses the web view may show, and dialog filter patterns.
#pragma once

#include <string>
#include <string_view>

namespace qd::platform::gtk {

// The page's origin: a custom scheme of our own, registered as secure.
inline constexpr std::string_view kScheme = "quandrel";
inline constexpr std::string_view kOrigin = "quandrel://app";

// Sent as a header with every response of the origin.
std::string content_security_policy();

bool facility_allowed(std::string_view facility);
bool event_allowed(std::string_view event);
// The one refusal of a host call the page may not make.
std::string refused_message(std::string_view facility);

// True for addresses of our own origin (and the blank and inline-frame documents).
bool navigation_allowed(std::string_view uri);
// True when the address is on our origin (scheme and host exactly).
bool is_own_origin(std::string_view uri);
// The path of an address of our origin, without query or fragment ("/" when it has none).
std::string origin_path(std::string_view uri);

// Painting on a machine without a hardware GPU. The engine paints its layers through GL by default;
// without a GPU that GL is Mesa's software rasterizer, through which painting is several times slower
// than the engine's own CPU painting (bench/sheet_grid/figures.md). True when the engine should be told
// to paint with the CPU: the user has not set the engine's switch (`user_chose`), and the machine has
// no GPU render node or Mesa is told to render in software (`always_software`, the value of
// LIBGL_ALWAYS_SOFTWARE, empty when unset).
bool cpu_painting_wanted(bool user_chose, int render_nodes, std::string_view always_software);
// The number of GPU render nodes ("renderD<n>") in `dir` (normally /dev/dri); 0 when it cannot be read.
int render_node_count(const std::string& dir);

// The toolkit's own texts (the file chooser's labels, the editing menu) in Chinese like every other
// text of the program, whatever the user's language: the LANGUAGE list gettext should follow, given
// the one set (empty when unset), with Chinese first; "" when it already starts with Chinese.
std::string toolkit_language(std::string_view language);
// gettext ignores LANGUAGE while the messages locale is the plain C one ("C" or "POSIX"); the host
// then takes C.UTF-8, which the C library always has.
bool plain_c_locale(std::string_view messages_locale);

// A file-name pattern matching "*.ext" in any letter case ("xlsx" -> "*.[xX][lL][sS][xX]"); pattern
// characters in the extension are matched literally.
std::string case_insensitive_pattern(std::string_view extension);

}  // namespace qd::platform::gtk
