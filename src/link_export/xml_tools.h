// Small tools for editing the XML parts of a zip package as text: every byte that no edit touches
// stays exactly as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "platform/big_allocator.h"
#include "platform/result.h"

namespace qd::link_export {

namespace internal {

class TextSource;

// A text in a large block of its own (the base sheet's, of up to kPartLimit bytes), whose memory is
// not cleared before it is filled.
class LargeText {
 public:
  LargeText() = default;
  ~LargeText() { release(); }
  LargeText(LargeText&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  LargeText& operator=(LargeText&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
  }
  LargeText(const LargeText&) = delete;
  LargeText& operator=(const LargeText&) = delete;

  // Room for `capacity` bytes, of which none is there yet.
  void allocate(size_t capacity) {
    release();
    data_ = platform::BigAllocator<char>().allocate(capacity == 0 ? 1 : capacity);
    capacity_ = capacity == 0 ? 1 : capacity;
  }
  void release() {
    if (data_) platform::BigAllocator<char>().deallocate(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  void set_size(size_t size) { size_ = size; }
  operator std::string_view() const { return std::string_view(data_ ? data_ : "", size_); }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace internal

// Largest part (declared or actual uncompressed size) that is read into memory.
inline constexpr size_t kPartLimit = size_t{256} * 1024 * 1024;

// A start tag or empty element as the reader reports it: the qualified name as written and the
// attributes in document order (values already unescaped by the reader).
struct ElementTag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool operator==(const ElementTag&) const = default;
};

// Replaces the bytes [start, end) of a text; an insertion has start == end.
struct TextEdit {
  std::string text;
  size_t start = 0;
  size_t end = 0;
};

// The part of a qualified name after its last ":" (the whole name without one).
std::string_view tag_local_name(std::string_view name);

// Escapes & < > " and ' (the ampersand first; not idempotent).
std::string xml_escape(std::string_view text);
void append_xml_escaped(std::string& out, std::string_view text);

// Applies edits sorted stably by start; an edit that starts before the previous one ended is refused.
Result<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits);

// The edited text as pieces in order (views into `text` and into the edits, which it sorts), without
// building it: for parts too large to hold twice. Refuses overlaps like apply_text_edits.
Result<std::vector<std::string_view>> text_edit_pieces(std::string_view text, std::vector<TextEdit>& edits);

// Reads one entry as UTF-8 text, at most kPartLimit bytes, and never more than its declared size.
Result<std::string> read_package_part(zip_t* archive, const std::string& name);
// The same into memory meant for a very large text (the base sheet's), running `consume` over the
// bytes as they arrive: the entry is inflated on a thread of its own meanwhile. A failure of the
// reading is the one reported, else the failure of `consume`.
Result<void> read_large_package_part(zip_t* archive, const std::string& name, internal::LargeText& out,
                                     const std::function<Result<void>(internal::TextSource&)>& consume);

// Every start tag and empty element of that local name, at any depth, in document order.
Result<std::vector<ElementTag>> scan_xml_elements(std::string_view text, std::string_view name);

// The value of the attribute of exactly that full name (prefix included), absent when there is none.
Result<std::optional<std::string>> xml_attribute(const ElementTag& tag, std::string_view name);

// Inserts a fragment right before the first closing tag of that local name, expanding a self-closing
// element into an opening tag, the fragment and a closing tag with the same qualified name.
Result<std::string> insert_before_closing_tag(std::string_view text, std::string_view name,
                                              std::string_view fragment);

// Where insert_before_closing_tag puts a fragment F: the bytes [start, end) become before + F + after.
// Inserting F1 and then F2 gives the same text as inserting F1 + F2 once, so many fragments cost one
// pass of the reader.
struct ClosingTagSlot {
  size_t start = 0;
  size_t end = 0;
  std::string before;
  std::string after;
};
Result<ClosingTagSlot> find_closing_tag_slot(std::string_view text, std::string_view name);
// The text with `fragments` put into the slot.
std::string fill_closing_tag_slot(std::string_view text, const ClosingTagSlot& slot,
                                  std::string_view fragments);

}  // namespace qd::link_export
