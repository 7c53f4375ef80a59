/*
 * Defines the export command so that every call ignores its arguments and returns an error
 * message.
 */
#include "link_export/link_export.h"

namespace qd::link_export {

Result<void> export_linked_copy(const std::string&, const records::Append&,
                                const std::vector<records::ExportSheet>&) {
  return err("该功能尚未提供");
}

}  // namespace qd::link_export
