/*
 * Tests compute_window_layout, which fits a requested logical size and minimum into a monitor's
 * work area in physical pixels. It also tests apply_initial_window_layout, which queries a
 * LayoutWindow and applies such a layout. RecordingWindow logs every query and operation in order
 * and can fail a chosen one. The tests therefore check the call sequence, the fallbacks when no
 * monitor is known, and that show never runs after a failure. A last test checks the switch that
 * adds the remote-debugging argument.
 */
#include "window_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qd::app {
namespace {

// work and the frame sizes are physical pixels, while w, h, min_w and min_h are the logical sizes
// asked for. want holds width, height, minimum width, minimum height, x and y.
struct LayoutCase {
  const char* name;
  WorkArea work;
  double scale;
  uint32_t frame_w, frame_h;
  double w, h, min_w, min_h;
  WindowLayout want;
};

TEST(ComputeWindowLayout, WorkedCases) {
  // In full hd the size fits, and the outer frame is centred: x = (1920 - 1500 - 16) / 2 = 202,
  // and y = (1040 - 940 - 39) / 2 = 30.5, taken as 30. In small laptop the width is capped to 1366
  // - 16 - 2×12 = 1326, leaving a 12-pixel margin that also sets x and y. At scale 1.25 the sizes
  // and margin scale: 1280 - 20 - 2×15 = 1230, and the scaled minimum of 1312 is capped to that
  // size.
  const LayoutCase cases[] = {
      {"full hd", {0, 0, 1920, 1040}, 1.0, 16, 39, 1500, 940, 1050, 650, {1500, 940, 1050, 650, 202, 30}},
      {"small laptop", {0, 0, 1366, 728}, 1.0, 16, 39, 1500, 940, 1050, 650, {1326, 665, 1050, 650, 12, 12}},
      {"scaled, minimum capped",
       {0, 0, 1280, 680},
       1.25,
       20,
       49,
       1500,
       940,
       1050,
       650,
       {1230, 601, 1230, 601, 15, 15}},
      {"scale 1.5", {0, 0, 2560, 1392}, 1.5, 24, 59, 1500, 940, 1050, 650, {2250, 1297, 1575, 975, 143, 18}},
      {"monitor left of primary",
       {-1280, 0, 1280, 984},
       1.0,
       16,
       39,
       1500,
       940,
       1050,
       650,
       {1240, 921, 1050, 650, -1268, 12}},
      {"scale 2, no frame",
       {1920, 0, 3840, 2080},
       2.0,
       0,
       0,
       1500,
       940,
       1050,
       650,
       {3000, 1880, 2100, 1300, 2340, 100}},
      {"tiny work area", {0, 0, 100, 100}, 1.0, 16, 39, 1500, 940, 1050, 650, {74, 51, 74, 51, 5, 5}},
      {"no frame on 1920x1080",
       {0, 0, 1920, 1080},
       1.0,
       0,
       0,
       1500,
       940,
       1050,
       650,
       {1500, 940, 1050, 650, 210, 70}},
      {"default minimum",
       {0, 0, 1920, 1040},
       1.0,
       16,
       39,
       1500,
       940,
       900,
       540,
       {1500, 940, 900, 540, 202, 30}},
      {"NaN scale keeps sizes at least 1",
       {0, 0, 800, 600},
       std::nan(""),
       0,
       0,
       1500,
       940,
       1050,
       650,
       {1, 1, 0, 0, 399, 299}},
      {"frame wider than the work area",
       {0, 0, 50, 50},
       1.0,
       80,
       80,
       1500,
       940,
       1050,
       650,
       {1, 1, 1, 1, 0, 0}},
  };
  // A NaN scale still yields 1×1 with minimum 0, centred at (800 - 1) / 2 = 399. A frame wider
  // than the work area collapses everything to 1 at position 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compute_window_layout(c.work, c.scale, c.frame_w, c.frame_h, c.w, c.h, c.min_w, c.min_h),
              c.want);
  }
}

// Records every window operation; the one named in `fail_at` fails.
class RecordingWindow : public LayoutWindow {
 public:
  std::vector<std::string> calls;
  std::string fail_at;
  std::optional<WorkArea> current, primary;
  // The defaults give a 16×39 frame, the same as in the worked cases.
  PhysicalSize outer{1516, 979}, inner{1500, 940};
  double scale = 1.0;

  // Each query logs its name before failing, so the failing step is always the last call recorded.
  Result<std::optional<WorkArea>> current_monitor() override {
    if (step("current_monitor")) return err("current failed");
    return current;
  }
  Result<std::optional<WorkArea>> primary_monitor() override {
    if (step("primary_monitor")) return err("primary failed");
    return primary;
  }
  Result<PhysicalSize> outer_size() override {
    if (step("outer_size")) return err("outer failed");
    return outer;
  }
  Result<PhysicalSize> inner_size() override {
    if (step("inner_size")) return err("inner failed");
    return inner;
  }
  Result<double> scale_factor() override {
    if (step("scale_factor")) return err("scale failed");
    return scale;
  }
  Result<void> set_min_size_physical(uint32_t w, uint32_t h) override {
    return op("min " + std::to_string(w) + "x" + std::to_string(h));
  }
  Result<void> set_size_physical(uint32_t w, uint32_t h) override {
    return op("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  Result<void> set_size_logical(double w, double h) override {
    return op("logical " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
  }
  Result<void> set_position_physical(int32_t x, int32_t y) override {
    return op("position " + std::to_string(x) + "," + std::to_string(y));
  }
  Result<void> show() override { return op("show"); }

 private:
  // A query fails only on an exact name match.
  bool step(const std::string& name) {
    calls.push_back(name);
    return name == fail_at;
  }
  // An operation fails when fail_at is a prefix of its logged text, so "min" fails "min 1050x650".
  // The empty check stops an unset fail_at from failing every operation, since every text starts
  // with "".
  Result<void> op(const std::string& text) {
    calls.push_back(text);
    if (text.rfind(fail_at, 0) == 0 && !fail_at.empty()) return err(text + " failed");
    return ok();
  }
};

// With a current monitor known, its area wins over the primary's. The five queries come first,
// then minimum size, size and position, and show comes last, so the window appears only once it
// has been placed.
TEST(ApplyInitialWindowLayout, LaysOutThenShowsInOrder) {
  RecordingWindow w;
  w.current = WorkArea{0, 0, 1920, 1040};
  w.primary = WorkArea{1920, 0, 1280, 1024};
  ASSERT_TRUE(apply_initial_window_layout(w, 1500, 940, 1050, 650).ok());
  EXPECT_EQ(w.calls, (std::vector<std::string>{"current_monitor", "primary_monitor", "outer_size",
                                               "inner_size", "scale_factor", "min 1050x650", "size 1500x940",
                                               "position 202,30", "show"}));
}

// Without a current monitor the primary's area is used, giving the same position as the
// monitor-left worked case. With neither, no size queries run: a fixed logical size is set and the
// window is shown.
TEST(ApplyInitialWindowLayout, FallsBackToPrimaryThenToFixedSize) {
  RecordingWindow on_primary;
  on_primary.primary = WorkArea{-1280, 0, 1280, 984};
  ASSERT_TRUE(apply_initial_window_layout(on_primary, 1500, 940, 1050, 650).ok());
  EXPECT_EQ(on_primary.calls.back(), "show");
  EXPECT_EQ(on_primary.calls[on_primary.calls.size() - 2], "position -1268,12");

  RecordingWindow none;
  ASSERT_TRUE(apply_initial_window_layout(none, 1500, 940, 1050, 650).ok());
  EXPECT_EQ(none.calls,
            (std::vector<std::string>{"current_monitor", "primary_monitor", "logical 1050x600", "show"}));
}

TEST(ApplyInitialWindowLayout, FirstFailureStopsAndWindowStaysHidden) {
  const char* failing[] = {
      "current_monitor", "primary_monitor", "outer_size", "inner_size", "scale_factor", "min", "size",
      "position"};
  // For each step in turn, that step must be the last one logged, show must never run, and the
  // error must carry the failure text.
  for (const char* f : failing) {
    SCOPED_TRACE(f);
    RecordingWindow w;
    w.current = WorkArea{0, 0, 1920, 1040};
    w.fail_at = f;
    auto r = apply_initial_window_layout(w, 1500, 940, 1050, 650);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("fail"), std::string::npos);
    EXPECT_EQ(w.calls.back().rfind(f, 0), 0u) << "ran past the failing step";
    for (const auto& c : w.calls) EXPECT_NE(c, "show");
  }
  // A frame reported negative counts as none.
  RecordingWindow w;
  w.current = WorkArea{0, 0, 1920, 1080};
  // Inner larger than outer would give a frame of -100; it counts as 0, so 1500×940 centres on
  // 1920×1080 at (210, 70).
  w.outer = {100, 100};
  w.inner = {200, 200};
  ASSERT_TRUE(apply_initial_window_layout(w, 1500, 940, 1050, 650).ok());
  EXPECT_EQ(w.calls[w.calls.size() - 2], "position 210,70");
}

}  // namespace
}  // namespace qd::app

namespace qd::app {
namespace {

// Only the exact text "1" gives the debugging-port argument. Padded ones, other true-looking
// words, the empty text and null all give nothing.
TEST(TestSwitch, OnlyExactlyOneTurnsItOn) {
  EXPECT_EQ(test_browser_args("1"), std::optional<std::string>("--remote-debugging-port=9223"));
  for (const char* v : {"true", "01", " 1", "1 ", "", "yes", "2"}) EXPECT_FALSE(test_browser_args(v)) << v;
  EXPECT_FALSE(test_browser_args(nullptr));
}

}  // namespace
}  // namespace qd::app
