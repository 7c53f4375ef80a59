// Commands whose work is not built yet answer with a clear message. Each entry is removed when its
// command is implemented.
#include "comparison/commands.h"

namespace qd::comparison {

namespace {
// Every stub below returns this one error, which each Result type they return accepts, so a caller
// sees the same refusal text whichever of these commands it calls.
Error pending() { return err("该功能尚未提供"); }
}  // namespace

// Parameters are unnamed because nothing reads them: the call leaves the AppState untouched and
// fails at once.
Result<Meta> load_book(AppState&, const std::string&, const std::string&, const std::optional<std::string>&) {
  return pending();
}
Result<std::vector<SourceChange>> changed_sources(AppState&) { return pending(); }
Result<void> reload_sources(AppState&, const std::vector<std::string>&) { return pending(); }
Result<Summary> run_compare(AppState&, const Rules&) { return pending(); }
Result<void> save_data(AppState&, const std::string&, const std::string&) { return pending(); }
Result<void> export_report(AppState&, const std::string&, const std::string&, const std::string&) {
  return pending();
}
Result<DemoBooks> load_demo(AppState&, const std::filesystem::path&) { return pending(); }
Result<Meta> get_meta(AppState&, const std::string&, size_t) { return pending(); }
// The PageRequest is not inspected, so even a malformed request gets this same message rather than
// an argument error.
Result<Page> page(AppState&, const PageRequest&) { return pending(); }
Result<ResultRow> detail(AppState&, size_t) { return pending(); }
Result<Row> read_row(AppState&, const std::string&, size_t, uint64_t) { return pending(); }
Result<std::optional<size_t>> navigate(AppState&, int64_t, const std::string&, const std::string&,
                                       const std::string&, std::optional<size_t>) {
  return pending();
}
// This overload takes no CellSource and never reads req.values or req.action; every action, undo
// included, is refused alike.
Result<Meta> edit(AppState&, const std::string&, const EditRequest&) { return pending(); }
Result<void> swap(AppState&) { return pending(); }

}  // namespace qd::comparison
