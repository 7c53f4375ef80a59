// The WHATWG gb18030 indexes, generated into gbk_table.cpp by tools/gbk/generate_table.js.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::text_io::gbk {

// Two-byte codes: pointer = (lead - 0x81) * 190 + (trail - (trail < 0x7F ? 0x40 : 0x41)).
inline constexpr size_t kIndexSize = 23940;
extern const uint16_t kIndex[kIndexSize];

// Four-byte codes: ascending (pointer, first code point) pairs of consecutive runs.
extern const uint32_t kRanges[][2];
extern const size_t kRangeCount;

}  // namespace qd::text_io::gbk
