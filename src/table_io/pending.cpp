/*
 * Gives read_table and export_tables bodies that ignore every argument and answer each call with
 * the same error text.
 */
#include "table_io/table_io.h"

namespace qd::table_io {

Result<records::JsonText> read_table(const std::string&, const std::optional<std::string>&, size_t) {
  return err("该功能尚未提供");
}
Result<void> export_tables(const std::string&, const std::vector<std::string>&,
                           const std::vector<records::ExportSheet>&) {
  return err("该功能尚未提供");
}

}  // namespace qd::table_io
