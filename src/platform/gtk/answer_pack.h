// Large command answers reach the page packed instead of as one JSON text. Turning a big text into a
// script string and parsing it in the page costs seconds for a table of a million rows; the packed
// form keeps the bytes few and all of one kind: a tape of ASCII tokens for the structure and two texts
// holding every string's characters, which the page cuts out without parsing. The page's decoder
// (`kUnpackScript`) rebuilds exactly the value JSON.parse would give.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qd::platform::gtk {

// Answers shorter than this go as JSON text (unless in the shared form, which is always packed).
inline constexpr size_t kPackMinimum = 64 * 1024;

struct PackedAnswer {
  std::string tape;        // ASCII tokens, see answer_pack.cpp
  std::string short_text;  // UTF-8 of the strings of at most 64 UTF-16 units, in order
  std::string long_text;   // UTF-8 of the longer strings, in order
};

// The packed form of a JSON text, or nothing when the text is not one JSON value in valid UTF-8
// (nesting deeper than the decoder allows, a lone surrogate escape): such an answer goes as text.
// A text in the shared form (records/json_writer.h) is packed with each of its repeated texts once,
// and the page's value then holds one string for all of their places.
std::optional<PackedAnswer> pack_answer(std::string_view json);

// Script text defining `unpackAnswer(tape, shortText, longText)`, which gives the value or throws.
extern const char* const kUnpackScript;

}  // namespace qd::platform::gtk
