/*
 * Computes and applies the main window's first size, minimum size and position.
 * apply_initial_window_layout reads the monitor work area (current monitor, else primary), the
 * frame thickness and the scale factor, then hands them to compute_window_layout. That function is
 * pure arithmetic: it keeps the window inside the work area less a scaled margin and centres it.
 * The results are applied as minimum size, size, position, then show. When neither monitor is
 * known, a fixed logical size is set instead. test_browser_args separately maps the test switch
 * value to web view arguments.
 */
#include "window_layout.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qd::app {
namespace {

// Logical pixels on each side of the work area; it is scaled, then capped at one twentieth of the
// work area's shorter side.
constexpr double kMargin = 12.0;
// Logical size used only when neither the current nor the primary monitor is known.
constexpr double kFallbackWidth = 1050.0;
constexpr double kFallbackHeight = 600.0;

// Clamps to the 32-bit unsigned range and drops the fraction; NaN gives 0.
uint32_t to_u32(double v) {
  // Negative values clamp to 0, like NaN.
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// Subtraction that stops at 0.
uint32_t sat_sub(uint32_t a, uint32_t b) {
  return b > a ? 0 : a - b;
}

// For example, 900 logical pixels at scale 1.5 round to 1350 physical pixels.
uint32_t scaled(double logical, double scale) {
  return to_u32(std::round(logical * scale));
}

// Offsets by half the leftover room. For example, origin 0, room 1920 and used 1591 give 164; when
// used exceeds room the window starts at the origin.
int32_t centred(int32_t origin, uint32_t room, uint32_t used) {
  return static_cast<int32_t>(static_cast<int64_t>(origin) + sat_sub(room, used) / 2);
}

}  // namespace

// A null pointer, meaning the variable is unset, gives nothing.
std::optional<std::string> test_browser_args(const char* switch_value) {
  if (switch_value && std::string_view(switch_value) == "1") return std::string(kRemoteDebuggingArgs);
  return std::nullopt;
}

WindowLayout compute_window_layout(const WorkArea& work, double scale, uint32_t frame_width,
                                   uint32_t frame_height, double width_in, double height_in,
                                   double min_width_in, double min_height_in) {
  // std::fmax/std::fmin ignore a NaN operand.
  const double cap = std::floor(static_cast<double>(std::min(work.width, work.height)) / 20.0);
  // At scale 1.5 the margin is round(18) = 18, under the cap of 54. A NaN scale rounds to NaN,
  // which fmax turns into 0.
  const uint32_t margin = to_u32(std::fmin(std::fmax(std::round(kMargin * scale), 0.0), cap));
  // Doubling saturates at the 32-bit maximum rather than wrapping.
  const uint32_t two_margins = static_cast<uint32_t>(std::min<uint64_t>(2ull * margin, 4294967295ull));
  // One pixel more than the frame, so the client area keeps at least one pixel; the maximum frame
  // is kept as is to avoid wrapping.
  const uint32_t frame_w1 = frame_width == UINT32_MAX ? frame_width : frame_width + 1;
  const uint32_t frame_h1 = frame_height == UINT32_MAX ? frame_height : frame_height + 1;
  // The work area less both margins, but never smaller than the frame plus one pixel.
  const uint32_t outer_w = std::max(sat_sub(work.width, two_margins), frame_w1);
  const uint32_t outer_h = std::max(sat_sub(work.height, two_margins), frame_h1);
  const uint32_t inner_w = std::max(sat_sub(outer_w, frame_width), 1u);
  const uint32_t inner_h = std::max(sat_sub(outer_h, frame_height), 1u);

  WindowLayout l;
  // The request is scaled, then clamped to the client room and kept at least 1. For example, 1050
  // at 1.5 gives 1575; a 1920 work area minus 36 gives 1884, minus a 16-pixel frame leaves 1868 of
  // room, so the width stays 1575.
  l.width = std::max(std::min(scaled(width_in, scale), inner_w), 1u);
  l.height = std::max(std::min(scaled(height_in, scale), inner_h), 1u);
  // A window that had to shrink to fit cannot be made smaller than its first size.
  l.min_width = std::min(scaled(min_width_in, scale), l.width);
  l.min_height = std::min(scaled(min_height_in, scale), l.height);
  // Frame plus client area is summed in 64 bits so it cannot wrap before being clamped.
  const uint64_t used_w = static_cast<uint64_t>(frame_width) + l.width;
  const uint64_t used_h = static_cast<uint64_t>(frame_height) + l.height;
  l.x = centred(work.x, work.width, static_cast<uint32_t>(std::min<uint64_t>(used_w, UINT32_MAX)));
  l.y = centred(work.y, work.height, static_cast<uint32_t>(std::min<uint64_t>(used_h, UINT32_MAX)));
  return l;
}

Result<void> apply_initial_window_layout(LayoutWindow& window, double width, double height, double min_width,
                                         double min_height) {
  // Both monitors are asked every time, current first.
  auto current = window.current_monitor();
  if (!current) return std::move(current).take_error();
  auto primary = window.primary_monitor();
  if (!primary) return std::move(primary).take_error();
  // Uses the current monitor when it is known, else the primary, which may itself be unknown.
  std::optional<WorkArea> monitor = current->has_value() ? *current : *primary;

  if (!monitor) {
    // No work area to fit: the fallback logical size is set and the window is shown unplaced.
    QD_TRY(window.set_size_logical(kFallbackWidth, kFallbackHeight));
    return window.show();
  }

  auto outer = window.outer_size();
  if (!outer) return std::move(outer).take_error();
  auto inner = window.inner_size();
  if (!inner) return std::move(inner).take_error();
  auto scale = window.scale_factor();
  if (!scale) return std::move(scale).take_error();
  // The frame is outer minus inner size, and 0 if the inner size is reported larger.
  const uint32_t frame_w = sat_sub(outer->width, inner->width);
  const uint32_t frame_h = sat_sub(outer->height, inner->height);

  const WindowLayout l =
      compute_window_layout(*monitor, *scale, frame_w, frame_h, width, height, min_width, min_height);
  // Each step returns on its first failure, so show is reached only after all three succeed.
  QD_TRY(window.set_min_size_physical(l.min_width, l.min_height));
  QD_TRY(window.set_size_physical(l.width, l.height));
  QD_TRY(window.set_position_physical(l.x, l.y));
  return window.show();
}

}  // namespace qd::app
