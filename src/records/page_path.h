// Paths as they cross to the page and back. The page holds text only, and a file name in a legacy
// encoding (the bytes b1 a8 b8 e6 of a GBK "报告") is no UTF-8: written as text it would come back as
// U+FFFD and name another file, or none. Such a path crosses as its file:// address, every byte that
// is not part of a UTF-8 character percent-escaped, so it returns exactly; a UTF-8 path crosses as it
// stands. Only the escaped bytes are decoded, nothing is guessed: an address whose decoded bytes
// are UTF-8 is not taken for one of these, and no text reaches a file other than the one it spells.
#pragma once

#include <string>
#include <string_view>

namespace qd::json {

// True when the text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// The text the page is given for a path: the path itself when it is UTF-8, else its file:// address.
std::string page_path(std::string_view path);

// The path a text from the page names: the bytes of an address that `page_path` writes (any file://
// address of a local path whose decoded bytes are not UTF-8), else the text as it stands.
std::string path_from_page(std::string_view text);

// Appends the JSON string of `page_path(path)`.
void put_path(std::string& out, std::string_view path);

}  // namespace qd::json
