// The workspace of the Excel comparison: both loaded sides and the last comparison result.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "records/records.h"
#include "workbook_io/book.h"

namespace qd::engine {
struct CompareResult;
}

namespace qd::comparison {

using workbook_io::Book;

struct Workspace {
  // The last comparison result; shared so that a page can keep reading it after the lock is released
  // is never needed (pages are built under the lock), but replacing it never copies rows.
  std::shared_ptr<const engine::CompareResult> result;
  std::map<std::string, Book> books;

  Book* book(const std::string& side) {
    auto it = books.find(side);
    return it == books.end() ? nullptr : &it->second;
  }
  const Book* book(const std::string& side) const {
    auto it = books.find(side);
    return it == books.end() ? nullptr : &it->second;
  }
};

struct PageKey {
  std::string filter;
  std::string search;  // as given, not lower-cased
  size_t frozen = 0;   // already limited to 5
  auto operator<=>(const PageKey&) const = default;
};

// Cache of filtered result-row lists of aligned pages: at most 8 lists, each shared and never changed;
// beside them, at most 8 lists of the positions of the differences in such a view (for navigation).
struct PageIndex {
  static constexpr size_t kMaxEntries = 8;
  std::map<PageKey, std::shared_ptr<const std::vector<size_t>>> lists;
  std::map<PageKey, std::shared_ptr<const std::vector<size_t>>> differences;
};

// The side's description with the given 1-based header row (0 counts as 1).
records::Meta build_meta(const Book& book, size_t header);

// Fails with the "已被外部修改" message when either side's file differs from the one loaded; both
// files are hashed at the same time, and a left failure comes first.
Result<void> check_sources_unchanged(const Book& left, const Book& right);

// The fingerprints of the files, hashed at the same time (each is one sequential read of a whole
// file, so two workbooks take the time of the larger one); the answers in the order of the paths.
std::vector<Result<std::string>> stream_fingerprints(const std::vector<std::string>& paths);

}  // namespace qd::comparison
