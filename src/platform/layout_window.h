// The window operations the first layout of the main window needs: the desktop host implements them,
// start-up drives them, tests record them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/result.h"

namespace qd::platform {

// The part of a monitor not covered by panels, in physical pixels.
struct WorkArea {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

class LayoutWindow {
 public:
  virtual ~LayoutWindow() = default;
  virtual Result<std::optional<WorkArea>> current_monitor() = 0;
  virtual Result<std::optional<WorkArea>> primary_monitor() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<void> set_min_size_physical(uint32_t width, uint32_t height) = 0;
  virtual Result<void> set_size_physical(uint32_t width, uint32_t height) = 0;
  virtual Result<void> set_size_logical(double width, double height) = 0;
  virtual Result<void> set_position_physical(int32_t x, int32_t y) = 0;
  virtual Result<void> show() = 0;
};

}  // namespace qd::platform
