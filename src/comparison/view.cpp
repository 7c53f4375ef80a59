// The comparison command and the views of its result: pages, navigation, one record.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "comparison/commands.h"
#include "comparison/view.h"
#include "engine/compare.h"
#include "engine/compare_result.h"
#include "engine/normalize.h"
#include "engine/sheet_model.h"
#include "records/records_json.h"

namespace qd::comparison {

namespace {

constexpr size_t kMaxFrozen = 5;
constexpr size_t kMaxPageRows = 200;
constexpr size_t kMaxPageColumns = 80;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Code points of the Basic Multilingual Plane whose full lower-case form is the code point itself
// (CJK, kana, digits, punctuation, lower-case letters, ...), taken from the same case mapping the
// search uses, once per process.
const std::vector<bool>& self_lowering() {
  static const std::vector<bool> table = [] {
    std::vector<bool> t(0x10000, false);
    std::string one, lowered;
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      one.clear();
      if (cp < 0x800) {
        one += static_cast<char>(0xC0 | (cp >> 6));
      } else {
        one += static_cast<char>(0xE0 | (cp >> 12));
        one += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      }
      one += static_cast<char>(0x80 | (cp & 0x3F));
      lowered.clear();
      engine::append_lower(one, lowered);
      t[cp] = lowered == one;
    }
    return t;
  }();
  return table;
}

// True when lower-casing `text` changes only its ASCII capitals: every other character is well-formed
// UTF-8 of the Basic Multilingual Plane that lower-cases to itself. Lower-casing has no context rule
// for such characters (the one rule of the root locale concerns the capital sigma, which is not one of
// them), so the lower-cased text is then the text with A-Z mapped to a-z, byte for byte.
bool lowers_bytewise(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  const std::vector<bool>* table = nullptr;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (!table) table = &self_lowering();
    uint32_t cp;
    if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
      cp = (uint32_t(*p & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (*p >= 0xE0 && *p <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      cp = (uint32_t(*p & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (cp < 0x800) return false;  // overlong form
      p += 3;
    } else {
      return false;  // four-byte or malformed sequence: left to the full case mapping
    }
    if (!(*table)[cp]) return false;
  }
  return true;
}

// Column window [begin, end) of a page.
struct Window {
  size_t begin;
  size_t end;
};

Window column_window(size_t column_start, size_t column_count, size_t columns) {
  size_t span = std::min(column_count, kMaxPageColumns);
  size_t end = column_start > columns - std::min(columns, span) ? columns : column_start + span;
  end = std::min(end, columns);
  return {column_start, end};
}

// The cells of a row's column window, written straight from the stored texts: a page holds no copy
// of its cells, so its memory is that of its answer.
void put_window_cells(std::string& out, const engine::SheetModel& sheet, size_t row, Window w) {
  out += '[';
  for (size_t c = w.begin; c < w.end; ++c) {
    if (c != w.begin) out += ',';
    engine::CellView v = sheet.view(row, c);
    records::cell_fields_to_json(out, v.value, v.kind_text, v.formula);
  }
  out += ']';
}

// The cells of a missing side: one empty cell per column of the window.
void put_empty_cells(std::string& out, Window w) {
  out += '[';
  for (size_t c = w.begin; c < w.end; ++c) {
    if (c != w.begin) out += ',';
    records::cell_fields_to_json(out, "", "empty", std::nullopt);
  }
  out += ']';
}

void put_raw_view_row(std::string& out, const engine::SheetModel& sheet, size_t row, Window w) {
  records::ViewRow v;
  v.index = row;
  v.row = row;
  v.source = sheet.row_source(row);
  v.status = "same";
  records::view_row_to_json(out, v, [&](std::string& o) { put_window_cells(o, sheet, row, w); });
}

void put_result_view_row(std::string& out, const engine::CompareResult& result, size_t index, bool left_side,
                         const engine::SheetModel& sheet, Window w) {
  const auto& rows = result.rows;
  records::ViewRow v;
  v.index = index;
  v.row = left_side ? rows.left(index) : rows.right(index);
  if (v.row) v.source = sheet.row_source(*v.row);
  v.status = std::string(rows.status_text(index));
  for (const auto& f : rows.fields(index)) v.fields.push_back(left_side ? f.left_col : f.right_col);
  v.label = rows.label(index) + " · " + rows.reason(index);
  records::view_row_to_json(out, v, [&](std::string& o) {
    if (v.row)
      put_window_cells(o, sheet, *v.row, w);
    else
      put_empty_cells(o, w);
  });
}

// The bytes a row's window of cells takes at least in a page answer (its texts unescaped, and the
// members of each cell), counted without writing anything: a page that cannot fit its bound is
// refused before it is built, and one that fits is written into a text of about its own size.
size_t window_bytes(const engine::SheetModel& sheet, size_t row, Window w) {
  constexpr size_t kCellMembers = 40;  // {"value":"","kind":"","formula":null},
  size_t bytes = 2;
  for (size_t c = w.begin; c < w.end; ++c) {
    engine::CellView v = sheet.view(row, c);
    bytes += kCellMembers + v.value.size() + v.kind_text.size() + (v.formula ? v.formula->size() : 0);
  }
  return bytes;
}

constexpr size_t kRowMembers = 160;  // the members of a ViewRow around its cells

bool frozen_out(const engine::CompareResult& result, size_t i, size_t frozen) {
  if (result.mode != "position" || frozen == 0) return false;
  auto r = result.rows.left(i);
  if (!r) r = result.rows.right(i);
  return r && *r < frozen;
}

}  // namespace

// ---- search -------------------------------------------------------------------------------------

SearchText::SearchText(std::string_view search) : empty_(search.empty()) {
  if (!empty_) needle_ = engine::to_lower(search);
}

namespace {

// True when no byte of `text` is above 0x7F; eight bytes at a time.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; n; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// `needle` (already lower-case) inside `text` with A-Z taken as a-z.
bool find_ascii_folded(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  if (text.size() < needle.size()) return false;
  const char first = needle[0];
  const char first_upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
  const size_t last = text.size() - needle.size();
  for (size_t i = 0; i <= last; ++i) {
    char c = text[i];
    if (c != first && c != first_upper) continue;
    size_t k = 1;
    while (k < needle.size() && ascii_lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

bool SearchText::found_in(std::string_view text) const {
  if (needle_.size() > text.size() * 4 + 4) return false;  // lower-casing grows a text far less
  if (is_ascii(text) || lowers_bytewise(text)) {
    // The lower-cased text is the text with A-Z mapped to a-z: search in place, no copy.
    return find_ascii_folded(text, needle_);
  }
  scratch_.clear();
  engine::append_lower(text, scratch_);
  return scratch_.find(needle_) != std::string::npos;
}

bool row_matches_filter(const engine::CompareResult& result, size_t i, const std::string& filter,
                        const SearchText& search, const engine::SheetModel& left,
                        const engine::SheetModel& right) {
  const auto& rows = result.rows;
  if (filter == "diff") {
    if (rows.status(i) == engine::RecordStatus::same) return false;
  } else if (filter == "duplicate") {
    if (rows.left_occurrences(i).size() <= 1 && rows.right_occurrences(i).size() <= 1) return false;
  } else if (filter == "count") {
    if (rows.left_occurrences(i).size() == rows.right_occurrences(i).size()) return false;
  } else if (filter != "all") {
    if (rows.status_text(i) != filter) return false;
  }
  if (search.empty()) return true;
  if (search.found_in(rows.label(i)) || search.found_in(rows.reason(i))) return true;
  auto row_has = [&](const engine::SheetModel& sheet, size_t r) {
    if (r >= sheet.row_count()) return false;
    for (size_t c = 0; c < sheet.column_count(); ++c)
      if (search.found_in(sheet.view(r, c).value)) return true;
    return false;
  };
  if (auto l = rows.left(i); l && row_has(left, *l)) return true;
  for (uint32_t r : rows.left_occurrences(i))
    if (row_has(left, r)) return true;
  if (auto r = rows.right(i); r && row_has(right, *r)) return true;
  for (uint32_t r : rows.right_occurrences(i))
    if (row_has(right, r)) return true;
  return false;
}

bool result_is_current(const Workspace& ws) {
  if (!ws.result) return false;
  const Book* l = ws.book("left");
  const Book* r = ws.book("right");
  return l && r && ws.result->left_version == l->sheet.version() &&
         ws.result->right_version == r->sheet.version();
}

std::vector<size_t> visible_rows(const Workspace& ws, const std::string& filter, const std::string& search,
                                 size_t frozen) {
  const auto& result = *ws.result;
  const auto& left = ws.book("left")->sheet;
  const auto& right = ws.book("right")->sheet;
  const size_t n = result.rows.size();
  auto scan = [&](size_t begin, size_t end, std::vector<size_t>& out) {
    SearchText needle(search);  // one per thread: it keeps a scratch buffer
    for (size_t i = begin; i < end; ++i) {
      if (frozen_out(result, i, frozen)) continue;
      if (row_matches_filter(result, i, filter, needle, left, right)) out.push_back(i);
    }
  };
  // A search reads every cell of every referenced row; on a large result the rows are split into
  // consecutive ranges scanned side by side (read only, under the caller's workspace lock) and the
  // pieces joined in order.
  constexpr size_t kRowsPerThread = 32768;
  size_t threads = 1;
  if (!search.empty() && n >= 2 * kRowsPerThread) {
    threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, n / kRowsPerThread});
  }
  std::vector<size_t> out;
  if (threads <= 1) {
    scan(0, n, out);
    return out;
  }
  std::vector<std::vector<size_t>> parts(threads);
  std::vector<char> done(threads, 0);
  std::vector<std::thread> workers;
  workers.reserve(threads);
  auto range = [&](size_t t) { return std::pair<size_t, size_t>(n * t / threads, n * (t + 1) / threads); };
  for (size_t t = 1; t < threads; ++t) {
    try {
      workers.emplace_back([&, t] {
        try {
          auto [b, e] = range(t);
          scan(b, e, parts[t]);
          done[t] = 1;
        } catch (...) {
          parts[t].clear();  // scanned again below, on this thread
        }
      });
    } catch (...) {
      break;  // no thread to be had: the rest is scanned below
    }
  }
  auto [b0, e0] = range(0);
  scan(b0, e0, parts[0]);
  for (auto& w : workers) w.join();
  for (size_t t = 1; t < threads; ++t) {
    if (!done[t]) {
      auto [b, e] = range(t);
      scan(b, e, parts[t]);
    }
  }
  size_t total = 0;
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- commands ------------------------------------------------------------------------------------

Result<Summary> run_compare(AppState& state, const Rules& rules) {
  return state.workspace.with([&](Workspace& ws) -> Result<Summary> {
    Book* left = ws.book("left");
    if (!left) return err("请选择左侧文件");
    Book* right = ws.book("right");
    if (!right) return err("请选择右侧文件");
    QD_TRY(check_sources_unchanged(*left, *right));
    auto result = engine::compare_rows(left->sheet, right->sheet, rules, state.cancel_requested);
    if (!result.ok()) return std::move(result).take_error();
    Summary summary;
    summary.counts = result->counts;
    summary.total = result->rows.size();
    summary.elapsed_ms = result->elapsed_ms;
    summary.mode = result->mode;
    auto stored = std::make_shared<const engine::CompareResult>(std::move(*result));
    QD_TRY(state.page_index.with([](PageIndex& index) -> Result<void> {
      index.lists.clear();
      index.differences.clear();
      return {};
    }));
    ws.result = std::move(stored);
    return summary;
  });
}

namespace {

using PositionList = std::shared_ptr<const std::vector<size_t>>;

// Keeps `list` under `key` in one of the page index's maps, emptying the map first when it is full. The
// entry is made before the map is emptied, so running out of memory leaves it as it was.
void keep(std::map<PageKey, PositionList>& map, PageKey key, PositionList list) {
  std::map<PageKey, PositionList> fresh;
  fresh.emplace(std::move(key), std::move(list));
  if (map.size() >= PageIndex::kMaxEntries) map.clear();
  map.merge(fresh);
}

// The list of result rows an aligned page shows, from the page index or built and kept there.
Result<std::shared_ptr<const std::vector<size_t>>> visible_list(AppState& state, const Workspace& ws,
                                                                const PageRequest& req, size_t frozen) {
  return state.page_index.with([&](PageIndex& index) -> Result<std::shared_ptr<const std::vector<size_t>>> {
    PageKey key{req.filter, req.search, frozen};
    auto& lists = index.lists;
    auto it = lists.find(key);
    if (it != lists.end()) return it->second;
    auto list = std::make_shared<const std::vector<size_t>>(visible_rows(ws, req.filter, req.search, frozen));
    keep(lists, std::move(key), list);
    return list;
  });
}

}  // namespace

Result<records::JsonText> page(AppState& state, const PageRequest& req) {
  return state.workspace.with([&](Workspace& ws) -> Result<records::JsonText> {
    const Book* book = ws.book(req.side);
    if (!book) return err("请先打开文件");
    const engine::SheetModel& sheet = book->sheet;
    size_t frozen = std::min(req.frozen_rows.value_or(0), kMaxFrozen);
    size_t n = std::min(req.count, kMaxPageRows);
    Window w = column_window(req.column_start, req.column_count, sheet.column_count());
    // A window that starts past the last column gives rows without cells.
    if (w.begin > w.end) w.end = w.begin;
    records::JsonText page;
    std::string& out = page.text;
    if (req.aligned && result_is_current(ws)) {
      auto list = visible_list(state, ws, req, frozen);
      if (!list.ok()) return std::move(list).take_error();
      const auto& rows = **list;
      bool left_side = req.side == "left";
      size_t estimate = 64;
      for (size_t k = req.start, taken = 0; k < rows.size() && taken < n && estimate <= kMaxPageBytes;
           ++k, ++taken) {
        const auto& result = ws.result->rows;
        auto side_row = left_side ? result.left(rows[k]) : result.right(rows[k]);
        estimate += kRowMembers + result.label(rows[k]).size() + result.reason(rows[k]).size() +
                    result.fields(rows[k]).size() * 8 +
                    (side_row ? window_bytes(sheet, *side_row, w) : (w.end - w.begin) * 40);
      }
      if (estimate > kMaxPageBytes) return err(kPageTooLargeMessage);
      out.reserve(estimate);
      out += "{\"total\":";
      json::put_u64(out, rows.size());
      out += ",\"rows\":[";
      size_t written = 0;
      for (size_t k = req.start; k < rows.size() && written < n; ++k, ++written) {
        if (written) out += ',';
        put_result_view_row(out, *ws.result, rows[k], left_side, sheet, w);
        if (out.size() > kMaxPageBytes) return err(kPageTooLargeMessage);
      }
      out += "]}";
      return page;
    }
    size_t count = sheet.row_count();
    size_t skip_frozen = std::min(frozen, count);
    out += "{\"total\":";
    json::put_u64(out, count > frozen ? count - frozen : 0);
    out += ",\"rows\":[";
    size_t first = req.start > count ? count : std::min(count, req.start + skip_frozen);
    size_t estimate = 64;
    for (size_t r = first; r < count && r - first < n && estimate <= kMaxPageBytes; ++r)
      estimate += kRowMembers + window_bytes(sheet, r, w);
    if (estimate > kMaxPageBytes) return err(kPageTooLargeMessage);
    out.reserve(estimate);
    size_t written = 0;
    for (size_t r = first; r < count && written < n; ++r, ++written) {
      if (written) out += ',';
      put_raw_view_row(out, sheet, r, w);
      if (out.size() > kMaxPageBytes) return err(kPageTooLargeMessage);
    }
    out += "]}";
    return page;
  });
}

Result<std::optional<size_t>> navigate(AppState& state, int64_t current, const std::string& direction,
                                       const std::string& filter, const std::string& search,
                                       std::optional<size_t> frozen_rows) {
  return state.workspace.with([&](Workspace& ws) -> Result<std::optional<size_t>> {
    if (!result_is_current(ws)) return std::optional<size_t>();
    size_t frozen = std::min(frozen_rows.value_or(0), kMaxFrozen);
    const auto& result = *ws.result;
    bool set_mode = result.mode == "set";
    // The positions of the differences in the aligned view are kept per key in the page index, so a
    // step through a large result is a search, not a pass over every record. The list of an aligned
    // view with the same key is reused when the index holds it; navigation never adds page lists, and
    // a poisoned index only means scanning again.
    const PageKey key{filter, search, frozen};
    PositionList list;
    PositionList diffs;
    (void)state.page_index.with([&](PageIndex& index) -> Result<void> {
      if (auto it = index.differences.find(key); it != index.differences.end()) diffs = it->second;
      if (auto it = index.lists.find(key); it != index.lists.end()) list = it->second;
      return {};
    });
    if (!diffs) {
      if (!list) list = std::make_shared<const std::vector<size_t>>(visible_rows(ws, filter, search, frozen));
      std::vector<size_t> found;
      for (size_t pos = 0; pos < list->size(); ++pos) {
        size_t i = (*list)[pos];
        if (result.rows.status(i) != engine::RecordStatus::same ||
            (set_mode && result.rows.left_occurrences(i).size() != result.rows.right_occurrences(i).size()))
          found.push_back(pos);
      }
      diffs = std::make_shared<const std::vector<size_t>>(std::move(found));
      (void)state.page_index.with([&](PageIndex& index) -> Result<void> {
        keep(index.differences, key, diffs);
        return {};
      });
    }
    const auto& at = *diffs;
    if (at.empty()) return std::optional<size_t>();
    size_t answer;
    if (direction == "first") {
      answer = at.front();
    } else if (direction == "last") {
      answer = at.back();
    } else if (direction == "prev") {
      // The greatest difference below `current` (signed: -1 lies before every position), else the last.
      auto below =
          current < 0 ? at.begin() : std::lower_bound(at.begin(), at.end(), static_cast<size_t>(current));
      answer = below == at.begin() ? at.back() : *(below - 1);
    } else {
      auto above =
          current < 0 ? at.begin() : std::upper_bound(at.begin(), at.end(), static_cast<size_t>(current));
      answer = above == at.end() ? at.front() : *above;
    }
    return std::optional<size_t>(answer);
  });
}

Result<ResultRow> detail(AppState& state, size_t index) {
  return state.workspace.with([&](Workspace& ws) -> Result<ResultRow> {
    if (!result_is_current(ws)) return err("请先重新对比");
    const auto& result = *ws.result;
    if (index >= result.rows.size()) return err("结果不存在");
    return engine::materialize_result_row(result, index, ws.book("left")->sheet, ws.book("right")->sheet);
  });
}

}  // namespace qd::comparison
