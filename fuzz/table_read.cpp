// The table reader: the first byte is the header row (0 to 255), the second chooses whether the
// sheet is asked for by name; the rest holds, separated by NUL bytes, the sheet and the shared strings
// (zipped by the tests' fixture writer). The answer must be one JSON value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "fuzz/xlsx_common.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "support/xlsx_fixture.h"
#include "table_io/table_io.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qd::fuzz::tune_reader_for_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qd::fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t header = in.byte();
  const bool named = in.byte() & 1;
  auto parts = qd::fuzz::split_parts(in.rest(), 2);
  qd::test::Parts package = qd::test::minimal_workbook(std::string(parts[0]), std::string(parts[1]));
  const std::string path = (qd::fuzz::scratch() / "table.xlsx").string();
  qd::test::write_xlsx(path, package);
  auto table =
      qd::table_io::read_table(path, named ? std::optional<std::string>("Sheet1") : std::nullopt, header);
  if (table) {
    const std::string plain =
        qd::json::is_shared_form(table->text) ? qd::json::expand_shared_form(table->text) : table->text;
    auto valid = qd::json::validate(plain);
    qd::fuzz::require(valid.ok(), "read_table answers one JSON value", valid.ok() ? "" : valid.error());
  }
  return 0;
}
