// The first layout of the main window: sized to the work area of its monitor, limited, centred, shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/layout_window.h"
#include "platform/result.h"

namespace qd::app {

using platform::LayoutWindow;
using platform::PhysicalSize;
using platform::WorkArea;

// All values physical pixels; x and y are the outer window's top-left corner.
struct WindowLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t min_width = 0;
  uint32_t min_height = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const WindowLayout&) const = default;
};

// The test switch: LARKSPIRE_TEST_CDP set to exactly "1" (no trimming, no other spelling) gives the
// web view the remote-debugging argument; unset or any other value gives nothing.
inline constexpr const char* kTestSwitchVariable = "LARKSPIRE_TEST_CDP";
inline constexpr const char* kRemoteDebuggingArgs = "--remote-debugging-port=9223";
std::optional<std::string> test_browser_args(const char* switch_value);

// The minimum used when a window entry has none, logical pixels.
inline constexpr double kDefaultMinWidth = 900.0;
inline constexpr double kDefaultMinHeight = 540.0;

// Pure arithmetic: the four sizes are logical pixels, the frame and the result physical pixels.
WindowLayout compute_window_layout(const WorkArea& work_area, double scale_factor, uint32_t frame_width,
                                   uint32_t frame_height, double width, double height, double min_width,
                                   double min_height);

// Sizes, limits, places and then shows the window; the first failing operation's error is returned
// and the window then stays hidden.
Result<void> apply_initial_window_layout(LayoutWindow& window, double width, double height, double min_width,
                                         double min_height);

}  // namespace qd::app
