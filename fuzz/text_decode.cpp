// The text decoders. The first byte chooses the requested encoding (none, one of the four, or an
// unknown name); the rest is the file's bytes. A text that decodes as UTF-8 or UTF-16 encodes back to
// exactly those bytes, its byte-order mark included; a GBK text that the encoder can write decodes back
// to the same text. The three UTF-8 checks of the program agree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "link_export/internal/text_util.h"
#include "text_io/internal/codecs.h"
#include "text_io/text_io.h"
#include "word_compare/internal/docx_package.h"

namespace {

const std::optional<std::string> kRequests[] = {std::nullopt, "UTF-8", "UTF-16LE",
                                                "UTF-16BE",   "GBK",   "utf-8"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qd::text_io;
  qd::fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto& requested = kRequests[in.byte() % std::size(kRequests)];
  const std::string_view bytes = in.rest();

  const bool utf8 = codecs::valid_utf8(bytes);
  qd::fuzz::require(
      utf8 == qd::word_compare::is_valid_utf8(bytes) && utf8 == qd::link_export::internal::valid_utf8(bytes),
      "the text, Word and linked copy readers agree on UTF-8");

  auto decoded = decode_text(bytes, requested);
  if (!decoded) return 0;
  qd::fuzz::require(codecs::valid_utf8(decoded->text), "a decoded text is UTF-8");
  qd::fuzz::require(decoded->text.find('\0') == std::string::npos, "a decoded text holds no U+0000");
  const std::string newline = classify_newlines(decoded->text);
  qd::fuzz::require(newline == "LF" || newline == "CRLF" || newline == "CR" || newline == "混合",
                    "newline class");

  auto encoded = encode_text(decoded->text, decoded->encoding, decoded->bom);
  if (decoded->encoding != "GBK") {
    qd::fuzz::require(encoded.ok() && *encoded == bytes, "decode then encode gives the bytes back",
                      decoded->encoding);
    return 0;
  }
  qd::fuzz::require(!decoded->bom, "GBK has no byte-order mark");
  if (!encoded) return 0;
  auto again = decode_text(*encoded, std::string("GBK"));
  qd::fuzz::require(again.ok() && again->text == decoded->text, "a GBK text written out reads back the same");
  return 0;
}
