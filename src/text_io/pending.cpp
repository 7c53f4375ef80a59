/*
 * Both entry points refuse at once with the same message, touching no file and ignoring every
 * argument.
 */
#include "text_io/text_io.h"

namespace qd::text_io {

Result<records::TextFile> text_read(const std::string&, const std::optional<std::string>&) {
  return err("该功能尚未提供");
}
// Even a given fingerprint goes unchecked, since nothing is read or written.
Result<records::TextFile> text_write(const std::string&, const std::string&, const std::string&, bool,
                                     const std::optional<std::string>&) {
  return err("该功能尚未提供");
}

}  // namespace qd::text_io
