/*
 * Builds the shared state of the spreadsheet commands and raises its cancel flag, which the
 * comparison, save and report stop on.
 */
#include "comparison/app_state.h"

namespace qd::comparison {

std::unique_ptr<AppState> default_app_state() {
  return std::make_unique<AppState>();
}

void cancel(AppState& state) {
  state.cancel_requested.store(true, std::memory_order_relaxed);
}

}  // namespace qd::comparison
