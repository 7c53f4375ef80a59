// The text encoders. The first byte chooses the byte-order mark; the rest is the text. Every encoding
// that accepts a text decodes back to it: the one difference allowed is a leading U+FEFF written
// without a mark, which then reads as the mark, and in GBK the private-use characters that some codes
// stood for before they got characters of their own (those codes read as the new characters, which
// write the same codes). GBK refuses exactly the texts that name a character it has no code for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "text_io/internal/codecs.h"
#include "text_io/text_io.h"

namespace {

// Whether the UTF-8 text holds a character of the private use area U+E000..U+F8FF (bytes EE..EF A3).
bool has_private_use(std::string_view text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]), c = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xEE || (b == 0xEF && c < 0xA4)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qd::text_io;
  qd::fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const bool bom = in.byte() & 1;
  const std::string_view text = in.rest();
  if (!codecs::valid_utf8(text)) {
    qd::fuzz::require(!encode_text(text, "UTF-8", bom).ok(), "bytes that are no text are not written");
    return 0;
  }
  for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE", "GBK"}) {
    auto bytes = encode_text(text, encoding, bom);
    const bool gbk = std::string_view(encoding) == "GBK";
    if (gbk) {
      qd::fuzz::require(bytes.ok() == codecs::gbk_misses(text, 1).first.empty(),
                        "GBK refuses exactly the characters it cannot hold");
    } else {
      qd::fuzz::require(bytes.ok(), "UTF-8 and UTF-16 write every text", encoding);
    }
    if (!bytes) continue;
    auto back = decode_text(*bytes, std::string(encoding));
    if (text.find('\0') != std::string_view::npos) {
      qd::fuzz::require(!back.ok(), "a text with U+0000 does not read back as text");
      continue;
    }
    std::string_view expected = text;
    bool expected_bom = bom && !gbk;
    if (!gbk && !bom && expected.substr(0, 3) == "\xEF\xBB\xBF") {
      expected.remove_prefix(3);
      expected_bom = true;
    }
    qd::fuzz::require(back.ok() && back->bom == expected_bom && back->encoding == encoding,
                      "an encoded text decodes", encoding);
    if (gbk && has_private_use(text)) {
      auto again = encode_text(back->text, encoding, bom);
      qd::fuzz::require(again.ok() && *again == *bytes, "a GBK text read back writes the same bytes");
      continue;
    }
    qd::fuzz::require(back->text == expected, "an encoded text decodes back to itself", encoding);
  }
  return 0;
}
