// The one application state shared by every spreadsheet command.
#pragma once

#include <atomic>
#include <memory>

#include "comparison/workspace.h"
#include "platform/poison_lock.h"

namespace qd::comparison {

struct AppState {
  platform::PoisonableMutex<Workspace> workspace{"状态不可用"};
  // Only taken while the workspace lock is held.
  platform::PoisonableMutex<PageIndex> page_index{"分页索引不可用"};
  // A request to stop the running comparison, save or report (relaxed: it carries no data).
  std::atomic<bool> cancel_requested{false};
};

std::unique_ptr<AppState> default_app_state();

// Sets the cancel flag; takes no lock and never fails.
void cancel(AppState& state);

}  // namespace qd::comparison
