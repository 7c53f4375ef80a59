#include "commands/dispatch.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/args.h"
#include "comparison/commands.h"
#include "examples.h"
#include "link_export/link_export.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "records/page_path.h"
#include "records/records_json.h"
#include "table_io/table_io.h"
#include "text_io/text_io.h"
#include "website.h"
#include "word_compare/word_compare.h"

namespace qd::commands {

namespace {

using records::JsonText;

// ---- answers ------------------------------------------------------------------------------------

std::string json_of(JsonText&& v) {
  return std::move(v.text);
}
#define QD_JSON_OF(Type, writer)                      \
  std::string json_of(const records::Type& v) {       \
    return records::to_json_text(v, records::writer); \
  }
QD_JSON_OF(ExamplePaths, example_paths_to_json)
QD_JSON_OF(Document, document_to_json)
QD_JSON_OF(TextFile, text_file_to_json)
QD_JSON_OF(Meta, meta_to_json)
QD_JSON_OF(DemoBooks, demo_books_to_json)
QD_JSON_OF(Summary, summary_to_json)
QD_JSON_OF(ResultRow, result_row_to_json)
QD_JSON_OF(Row, row_to_json)
#undef QD_JSON_OF
std::string json_of(const std::vector<records::SourceChange>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    records::source_change_to_json(out, v[i]);
  }
  return out + "]";
}
std::string json_of(const std::optional<size_t>& v) {
  return v ? std::to_string(*v) : "null";
}

// A command outcome as the JSON answer or the message.
template <class T>
Result<std::string> answer(Result<T> r) {
  if (!r.ok()) return std::move(r).take_error();
  return json_of(std::move(*r));
}
Result<std::string> answer(Result<void> r) {
  if (!r.ok()) return std::move(r).take_error();
  return std::string("null");
}

// Answers the call. Handing over a large answer allocates again (the host packs it for the page): when
// that fails the call is answered with the out-of-memory message instead, and the process goes on.
void reply_with(Call& call, Result<std::string> r) {
  try {
    if (r.ok())
      call.reply(true, std::move(*r));
    else
      call.reply(false, r.error());
    return;
  } catch (const std::exception& e) {
    r = err(platform::exception_text(e));
  } catch (...) {
    r = err(platform::kStoppedUnexpectedly);
  }
  try {
    call.reply(false, r.error());
  } catch (...) {
  }
}

// The answer to give, made ready first: through the host's own step when it has one.
std::function<void()> ready_answer(const std::shared_ptr<Call>& call, bool ok, std::string payload) {
  if (call->ready) return call->ready(ok, std::move(payload));
  auto held = std::make_shared<std::string>(std::move(payload));
  return [call, ok, held] { reply_with(*call, ok ? Result<std::string>(std::move(*held)) : err(*held)); };
}

// ---- reads a cancel lets go of -------------------------------------------------------------------

// One blocking call that a cancel may answer before its job does: it is answered once, by whichever
// comes first, and the job's later answer is dropped. The job changes the state only through
// claim(), while the call is still its own, so a call answered "已取消读取" has changed nothing.
class Waiting {
 public:
  // The cancel's answer is made ready here, so that giving it later cannot fail.
  explicit Waiting(std::shared_ptr<Call> call)
      : call_(std::move(call)), cancel_answer_(ready_answer(call_, false, kCancelledRead)) {}

  const std::shared_ptr<Call>& call() const { return call_; }
  // The call's own cancel, which the read stops on: a read let go of is not left running beside the
  // next one (which the shared cancel flag no longer stops, once the next call cleared it).
  const std::atomic<bool>* cancelled() const { return &cancelled_; }
  void stop() { cancelled_.store(true, std::memory_order_relaxed); }
  // Runs `change` (which cannot fail) and keeps the call for the job, unless a cancel answered it.
  bool claim(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    if (owner_ == Owner::cancel) return false;
    if (change) change();
    owner_ = Owner::job;
    return true;
  }
  // The job's answer, unless a cancel gave one or the job gave it already.
  void answer(Result<std::string> r) {
    if (take_for_job()) reply_with(*call_, std::move(r));
  }
  // The job's ready answer, the same way.
  void give(const std::function<void()>& send) {
    if (take_for_job()) send();
  }
  // The cancel's answer, unless the job claimed the call.
  void let_go() {
    stop();
    {
      std::lock_guard lock(mutex_);
      if (owner_ != Owner::open) return;
      owner_ = Owner::cancel;
    }
    cancel_answer_();
  }

 private:
  static constexpr const char* kCancelledRead = "已取消读取";
  enum class Owner { open, job, cancel };
  bool take_for_job() {
    std::lock_guard lock(mutex_);
    if (owner_ == Owner::cancel || answered_) return false;
    owner_ = Owner::job;
    answered_ = true;
    return true;
  }

  std::mutex mutex_;
  Owner owner_ = Owner::open;
  bool answered_ = false;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<Call> call_;
  std::function<void()> cancel_answer_;
};

}  // namespace

// The reads waiting for their jobs, by the cancel that lets them go: a sheet's (`cancel`) or a Word
// document's (`word_cancel`). A read whose job is stuck (a file system that never answers) is
// answered at once, and its pool thread is left to end on its own.
class WaitingReads {
 public:
  enum Kind { workbook, word, kinds };
  std::shared_ptr<Waiting> enter(Kind kind, std::shared_ptr<Call> call) {
    auto waiting = std::make_shared<Waiting>(std::move(call));
    std::lock_guard lock(mutex_);
    auto& list = lists_[kind];
    std::erase_if(list, [](const std::weak_ptr<Waiting>& w) { return w.expired(); });
    list.push_back(waiting);
    return waiting;
  }
  void let_go(Kind kind) {
    for (const auto& w : take(kind)) w->let_go();
  }
  // Stops every read, answering none of them (the program is ending).
  void stop_all() {
    for (int kind = 0; kind < kinds; ++kind)
      for (const auto& w : take(Kind(kind))) w->stop();
  }

 private:
  std::vector<std::shared_ptr<Waiting>> take(Kind kind) {
    std::vector<std::shared_ptr<Waiting>> now;
    std::lock_guard lock(mutex_);
    for (const auto& w : lists_[kind]) {
      if (auto alive = w.lock()) now.push_back(std::move(alive));
    }
    lists_[kind].clear();
    return now;
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Waiting>> lists_[kinds];
};

std::shared_ptr<WaitingReads> make_waiting_reads() {
  return std::make_shared<WaitingReads>();
}

namespace {

// ---- argument types ------------------------------------------------------------------------------

auto text = json::read_text;
auto size = json::read_size;
auto u64 = json::read_u64;
auto i64 = json::read_i64;
auto boolean = json::read_boolean;
auto text_list = json::read_text_list;

// A file path: a NUL character would silently cut the path short in every system call, so that a
// name which passed the ending and existence checks is not the name that is written.
constexpr std::string_view kNulInPath = "invalid value: a path with a NUL character, expected a file path";
// A path the page was given in its escaped form (a name that is not UTF-8) comes back as its bytes.
Result<std::string> path(json::Cursor& c) {
  auto v = json::read_text(c);
  if (v.ok() && v->find('\0') != std::string::npos) return err(std::string(kNulInPath));
  if (v.ok()) *v = json::path_from_page(*v);
  return v;
}
Result<std::vector<std::string>> path_list(json::Cursor& c) {
  auto v = json::read_text_list(c);
  if (!v.ok()) return v;
  for (auto& p : *v) {
    if (p.find('\0') != std::string::npos) return err(std::string(kNulInPath));
    p = json::path_from_page(p);
  }
  return v;
}

#define QD_ARG(var, expr)                                        \
  auto var##_arg = (expr);                                       \
  if (!var##_arg.ok()) return std::move(var##_arg).take_error(); \
  auto var = std::move(*var##_arg)

comparison::AppState& state_of(App& app) {
  return app.state;
}

// ---- sync commands: read the arguments and run on the calling thread -----------------------------

using SyncBody = Result<std::string> (*)(App&, ArgReader&);

Result<std::string> open_official_website_body(App&, ArgReader&) {
  return answer(app::open_official_website());
}

Result<std::string> example_paths_body(App& app, ArgReader& a) {
  QD_ARG(tool, a.required("tool", text));
  auto dir = app.resource_dir();
  if (!dir.ok()) return std::move(dir).take_error();
  return answer(app::example_paths(*dir, tool));
}

Result<std::string> word_cancel_body(App& app, ArgReader&) {
  word_compare::word_cancel();
  app.waiting->let_go(WaitingReads::word);
  return std::string("null");
}

Result<std::string> load_demo_body(App& app, ArgReader&) {
  auto dir = app.resource_dir();
  if (!dir.ok()) return std::move(dir).take_error();
  auto paths = app::example_paths(*dir, "compare");
  if (!paths.ok()) return std::move(paths).take_error();
  return answer(comparison::load_demo(state_of(app), *paths));
}

Result<std::string> get_meta_body(App& app, ArgReader& a) {
  QD_ARG(side, a.required("side", text));
  QD_ARG(header, a.required("header", size));
  return answer(comparison::get_meta(state_of(app), side, header));
}

Result<std::string> page_body(App& app, ArgReader& a) {
  comparison::PageRequest r;
  QD_ARG(side, a.required("side", text));
  QD_ARG(start, a.required("start", size));
  QD_ARG(count, a.required("count", size));
  QD_ARG(column_start, a.required("columnStart", size));
  QD_ARG(column_count, a.required("columnCount", size));
  QD_ARG(aligned, a.required("aligned", boolean));
  QD_ARG(filter, a.required("filter", text));
  QD_ARG(search, a.required("search", text));
  QD_ARG(frozen, a.optional("frozenRows", size));
  r.side = std::move(side);
  r.start = start;
  r.count = count;
  r.column_start = column_start;
  r.column_count = column_count;
  r.aligned = aligned;
  r.filter = std::move(filter);
  r.search = std::move(search);
  r.frozen_rows = frozen;
  return answer(comparison::page(state_of(app), r));
}

Result<std::string> cancel_body(App& app, ArgReader&) {
  comparison::cancel(state_of(app));
  app.waiting->let_go(WaitingReads::workbook);
  return std::string("null");
}

Result<std::string> detail_body(App& app, ArgReader& a) {
  QD_ARG(index, a.required("index", size));
  return answer(comparison::detail(state_of(app), index));
}

Result<std::string> read_row_body(App& app, ArgReader& a) {
  QD_ARG(side, a.required("side", text));
  QD_ARG(row, a.required("row", size));
  QD_ARG(version, a.required("version", u64));
  return answer(comparison::read_row(state_of(app), side, row, version));
}

Result<std::string> navigate_body(App& app, ArgReader& a) {
  QD_ARG(current, a.required("current", i64));
  QD_ARG(direction, a.required("direction", text));
  QD_ARG(filter, a.required("filter", text));
  QD_ARG(search, a.required("search", text));
  QD_ARG(frozen, a.optional("frozenRows", size));
  return answer(comparison::navigate(state_of(app), current, direction, filter, search, frozen));
}

// The block of cells of an edit, read from the call's own text as the edit checks it: a block far
// beyond the working copy is refused at its first cell outside the data, before the rest is read.
class RequestCells final : public comparison::CellSource {
 public:
  RequestCells(const ArgReader& args, std::string_view text) : args_(args), reader_(text) {}
  Result<bool> next_row() override { return wrapped(reader_.next_row()); }
  Result<bool> next_cell(records::Cell& cell) override { return wrapped(reader_.next_cell(cell)); }
  Result<void> skip_rest() override {
    auto r = reader_.skip_rest();
    if (!r.ok()) return err(args_.wrap("request", r.error()));
    return {};
  }

 private:
  Result<bool> wrapped(Result<bool> r) const {
    if (!r.ok()) return err(args_.wrap("request", r.error()));
    return r;
  }
  const ArgReader& args_;
  records::CellRowsReader reader_;
};

Result<std::string> edit_body(App& app, ArgReader& a) {
  QD_ARG(side, a.required("side", text));
  std::string_view values;
  QD_ARG(request, a.required("request", [&](json::Cursor& c) {
    return records::edit_request_head_from_json(c, values);
  }));
  RequestCells cells(a, values);
  return answer(comparison::edit(state_of(app), side, request, cells));
}

Result<std::string> swap_body(App& app, ArgReader&) {
  return answer(comparison::swap(state_of(app)));
}

// ---- blocking commands ---------------------------------------------------------------------------

// What a blocking task builds from its arguments: the step before the hand-off, and the job. A
// command whose result is a byte list also has the job that answers the bytes themselves, used when
// the caller takes binary answers.
struct Future {
  std::function<void()> before;
  platform::BlockingPool::Job job;
  platform::BlockingPool::Job bytes_job = nullptr;
  // A read that a cancel lets go of: the kind of its cancel, and, for a job that changes the state,
  // the job itself, which answers through the waiting call (in place of `job`).
  std::optional<WaitingReads::Kind> let_go = std::nullopt;
  std::function<Result<std::string>(Waiting&)> answering_job = nullptr;
  // read_table's table in columns, for a caller that takes it.
  platform::BlockingPool::Job columns_job = nullptr;
};
using FutureBuilder = Result<Future> (*)(App&, ArgReader&);

// The file a command that opens one reads: the path as typed or pasted, resolved the way a file manager
// gives it (blanks, quotes, a file:// address, "~"). It runs in the job, since it looks at the disk; the
// answer carries this path, so the page shows the file that was read.
std::string opened_path(const std::string& typed) {
  return platform::resolve_user_path(typed);
}

Result<Future> read_table_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(sheet, a.optional("sheet", text));
  QD_ARG(header, a.required("header", size));
  return Future{
      .before = nullptr,
      .job = [=] { return answer(table_io::read_table(opened_path(path), sheet, header)); },
      .columns_job = [=] { return table_io::read_table_columns(opened_path(path), sheet, header); }};
}

Result<Future> export_tables_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(sources, a.required("sources", path_list));
  QD_ARG(unchanged, a.optional("unchanged", records::sources_from_json));
  QD_ARG(sheets, a.required("sheets", records::export_sheets_from_json));
  auto shared = std::make_shared<std::vector<records::ExportSheet>>(std::move(sheets));
  auto checked = unchanged.value_or(std::vector<records::Source>{});
  return Future{nullptr, [=] { return answer(table_io::export_tables(path, sources, *shared, checked)); }};
}

Result<Future> word_read_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  return Future{word_compare::word_read_begin,
                [=] { return answer(word_compare::word_read(opened_path(path))); }, nullptr,
                WaitingReads::word};
}

Result<Future> word_package_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(fingerprint, a.required("fingerprint", text));
  return Future{nullptr, [=] { return answer(word_compare::word_package(opened_path(path), fingerprint)); },
                [=] { return word_compare::word_package_bytes(opened_path(path), fingerprint); }};
}

Result<Future> text_read_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(encoding, a.optional("encoding", text));
  return Future{nullptr, [=] { return answer(text_io::text_read(opened_path(path), encoding)); }};
}

Result<Future> text_write_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(body, a.required("text", text));
  QD_ARG(encoding, a.required("encoding", text));
  QD_ARG(bom, a.required("bom", boolean));
  QD_ARG(fingerprint, a.optional("fingerprint", text));
  auto shared = std::make_shared<std::string>(std::move(body));
  return Future{nullptr,
                [=] { return answer(text_io::text_write(path, *shared, encoding, bom, fingerprint)); }};
}

Result<Future> export_linked_copy_future(App&, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(request, a.required("request", records::append_from_json));
  bool nul = request.source.find('\0') != std::string::npos;
  for (const auto& src : request.sources) nul = nul || src.path.find('\0') != std::string::npos;
  if (nul) return err(a.wrap("request", std::string(kNulInPath)));
  QD_ARG(sheets, a.required("sheets", records::export_sheets_from_json));
  auto req = std::make_shared<records::Append>(std::move(request));
  auto sh = std::make_shared<std::vector<records::ExportSheet>>(std::move(sheets));
  return Future{nullptr, [=] { return answer(link_export::export_linked_copy(path, *req, *sh)); }};
}

Result<Future> load_book_future(App& app, ArgReader& a) {
  QD_ARG(side, a.required("side", text));
  QD_ARG(path, a.required("path", path));
  QD_ARG(sheet, a.optional("sheet", text));
  auto* st = &state_of(app);
  // The side is read, its answer made ready, and only then stored, while the call still waits for
  // it: an answer that fails, or a cancel that answered first, leaves the sides as they were.
  auto job = [=](Waiting& waiting) -> Result<std::string> {
    auto loaded = comparison::read_side(opened_path(path), sheet, waiting.cancelled());
    if (!loaded.ok()) return std::move(loaded).take_error();
    std::function<void()> send = ready_answer(waiting.call(), true, json_of(loaded->meta));
    auto stored =
        comparison::store_side(*st, side, std::move(loaded->book),
                               [&](const std::function<void()>& change) { return waiting.claim(change); });
    if (!stored.ok()) return std::move(stored).take_error();
    if (*stored) waiting.give(send);
    return std::string();  // (answered above, or by the cancel)
  };
  return Future{nullptr, nullptr, nullptr, WaitingReads::workbook, job};
}

Result<Future> changed_sources_future(App& app, ArgReader&) {
  auto* st = &state_of(app);
  return Future{nullptr, [=] { return answer(comparison::changed_sources(*st)); }};
}

Result<Future> reload_sources_future(App& app, ArgReader& a) {
  QD_ARG(sides, a.required("sides", text_list));
  auto* st = &state_of(app);
  return Future{nullptr, [=] { return answer(comparison::reload_sources(*st, sides)); }};
}

Result<Future> run_compare_future(App& app, ArgReader& a) {
  QD_ARG(rules, a.required("rules", records::rules_from_json));
  auto* st = &state_of(app);
  return Future{[st] { st->cancel_requested.store(false, std::memory_order_relaxed); },
                [=] { return answer(comparison::run_compare(*st, rules)); }};
}

Result<Future> save_data_future(App& app, ArgReader& a) {
  QD_ARG(side, a.required("side", text));
  QD_ARG(path, a.required("path", path));
  auto* st = &state_of(app);
  return Future{[st] { st->cancel_requested.store(false, std::memory_order_relaxed); },
                [=] { return answer(comparison::save_data(*st, side, path)); }};
}

Result<Future> export_report_future(App& app, ArgReader& a) {
  QD_ARG(path, a.required("path", path));
  QD_ARG(filter, a.required("filter", text));
  QD_ARG(search, a.required("search", text));
  auto* st = &state_of(app);
  return Future{[st] { st->cancel_requested.store(false, std::memory_order_relaxed); },
                [=] { return answer(comparison::export_report(*st, path, filter, search)); }};
}

#undef QD_ARG

// ---- the table -----------------------------------------------------------------------------------

struct Entry {
  std::string_view name;
  SyncBody sync;         // set for sync commands
  FutureBuilder future;  // set for blocking commands
};

constexpr std::array<Entry, 25> kTable = {{
    {"open_official_website", open_official_website_body, nullptr},
    {"example_paths", example_paths_body, nullptr},
    {"read_table", nullptr, read_table_future},
    {"export_tables", nullptr, export_tables_future},
    {"word_read", nullptr, word_read_future},
    {"word_package", nullptr, word_package_future},
    {"word_cancel", word_cancel_body, nullptr},
    {"text_read", nullptr, text_read_future},
    {"text_write", nullptr, text_write_future},
    {"export_linked_copy", nullptr, export_linked_copy_future},
    {"load_book", nullptr, load_book_future},
    {"load_demo", load_demo_body, nullptr},
    {"get_meta", get_meta_body, nullptr},
    {"page", page_body, nullptr},
    {"changed_sources", nullptr, changed_sources_future},
    {"reload_sources", nullptr, reload_sources_future},
    {"run_compare", nullptr, run_compare_future},
    {"cancel", cancel_body, nullptr},
    {"detail", detail_body, nullptr},
    {"read_row", read_row_body, nullptr},
    {"navigate", navigate_body, nullptr},
    {"edit", edit_body, nullptr},
    {"swap", swap_body, nullptr},
    {"save_data", nullptr, save_data_future},
    {"export_report", nullptr, export_report_future},
}};

// What the caller learns when a command's own code stopped by an exception instead of answering:
// "内存不足…" when it ran out of memory, else a plain notice (the exception's English text is not
// for the user).
std::string stopped_text(const std::exception* e) {
  return e ? platform::exception_text(*e) : platform::kStoppedUnexpectedly;
}

void run_sync(App& app, Call& call, SyncBody body) {
  Result<std::string> outcome = err("");
  try {
    ArgReader args(call.name, std::move(call.args), call.bytes_payload);
    outcome = body(app, args);
  } catch (const std::exception& e) {
    outcome = err(stopped_text(&e));
  } catch (...) {
    outcome = err(stopped_text(nullptr));
  }
  reply_with(call, std::move(outcome));
}

void spawn_task(App& app, const std::shared_ptr<Call>& moved, FutureBuilder build);

// The task: arguments, the step before the hand-off, one job on the blocking pool, the answer.
void start_blocking(App& app, Call& call, FutureBuilder build) {
  std::shared_ptr<Call> moved;
  try {
    moved = std::make_shared<Call>(std::move(call));
  } catch (const std::exception& e) {
    reply_with(call, err(stopped_text(&e)));
    return;
  }
  try {
    spawn_task(app, moved, build);
  } catch (const std::exception& e) {
    // No room for the task: the call is answered here, once.
    reply_with(*moved, err(stopped_text(&e)));
  }
}

void spawn_task(App& app, const std::shared_ptr<Call>& moved, FutureBuilder build) {
  App* a = &app;
  app.runtime.spawn([a, moved, build] {
    std::optional<Future> ready;
    try {
      ArgReader args(moved->name, std::move(moved->args), moved->bytes_payload);
      auto future = build(*a, args);
      if (!future.ok()) {
        reply_with(*moved, std::move(future).take_error());
        return;
      }
      ready.emplace(std::move(*future));
      if (ready->before) ready->before();
    } catch (const std::exception& e) {
      reply_with(*moved, err(stopped_text(&e)));
      return;
    } catch (...) {
      reply_with(*moved, err(stopped_text(nullptr)));
      return;
    }
    std::shared_ptr<Waiting> waiting;
    try {
      if (ready->let_go) {
        // Entered with the step before the hand-off: a cancel from now on lets the call go.
        waiting = a->waiting->enter(*ready->let_go, moved);
        platform::BlockingPool::Job job = ready->job;
        if (ready->answering_job)
          job = [waiting, answering = ready->answering_job] { return answering(*waiting); };
        a->runtime.blocking().submit(std::move(job),
                                     [waiting](Result<std::string> r) { waiting->answer(std::move(r)); });
        return;
      }
      // An answer in the other form the caller takes: the job of that form and its channel.
      platform::BlockingPool::Job* other = nullptr;
      std::function<void(std::string)>* channel = nullptr;
      if (ready->bytes_job && moved->reply_bytes) {
        other = &ready->bytes_job;
        channel = &moved->reply_bytes;
      } else if (ready->columns_job && moved->reply_columns) {
        other = &ready->columns_job;
        channel = &moved->reply_columns;
      }
      if (other) {
        a->runtime.blocking().submit(std::move(*other), [moved, channel](Result<std::string> r) {
          if (r.ok())
            (*channel)(std::move(*r));
          else
            moved->reply(false, r.error());
        });
        return;
      }
      a->runtime.blocking().submit(std::move(ready->job),
                                   [moved](Result<std::string> r) { reply_with(*moved, std::move(r)); });
    } catch (const std::exception& e) {
      // Not queued (no memory for it): the call is answered here, once.
      if (waiting)
        waiting->answer(err(stopped_text(&e)));
      else
        reply_with(*moved, err(stopped_text(&e)));
    }
  });
}

}  // namespace

std::string not_found_message(const std::string& name) {
  return "Command " + name + " not found";
}

bool stop_commands(App& app, std::chrono::steady_clock::time_point deadline) {
  comparison::cancel(state_of(app));
  word_compare::word_cancel();
  app.waiting->stop_all();
  return app.runtime.wait_idle(deadline);
}

bool dispatch_command(App& app, Call& call) {
  for (const Entry& e : kTable) {
    if (e.name != call.name) continue;
    if (e.sync)
      run_sync(app, call, e.sync);
    else
      start_blocking(app, call, e.future);
    return true;
  }
  return false;
}

}  // namespace qd::commands
