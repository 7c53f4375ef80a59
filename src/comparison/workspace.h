// The workspace of the Excel comparison: both loaded sides and the last comparison result.
#pragma once

namespace qd::comparison {

struct Workspace {};

// Cache of filtered result-row lists of aligned pages.
struct PageIndex {};

}  // namespace qd::comparison
