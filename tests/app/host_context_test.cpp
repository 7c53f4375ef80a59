/*
 * Checks that generated_context, given a one-entry asset table, fills its configuration and
 * package fields with the built-in product values and a single main window. It also checks that
 * the context keeps a pointer to the caller's entry array instead of holding its own entries.
 */
#include <gtest/gtest.h>

#include "platform/gtk/host.h"

namespace qd::platform::gtk {
namespace {

TEST(GeneratedContext, HoldsTheBuiltInConfiguration) {
  // One entry with no bytes and zero sizes is enough, because only the table's pointer is checked;
  // the context then points at this local entry, so entry must outlive c.
  AssetEntry entry{"/index.html", nullptr, 0, 0};
  auto c = generated_context(AssetTable{&entry, 1});
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->config.product_name, "衡镜");
  EXPECT_EQ(c->config.version, "0.6.5");
  EXPECT_EQ(c->config.identifier, "com.larkspire.desktop");
  EXPECT_EQ(c->package.name, "衡镜");
  EXPECT_EQ(c->package.package_name, "quandrel");
  EXPECT_EQ(c->package.description, "衡镜 - 本地文件对比与表格工作台");
  // The three version numbers are compared as one vector, so a failure prints all of them next to
  // 0, 6, 5, the numeric form of the version string checked above.
  EXPECT_EQ((std::vector<unsigned>{c->package.major, c->package.minor, c->package.patch}),
            (std::vector<unsigned>{0, 6, 5}));
  ASSERT_EQ(c->config.windows.size(), 1u);
  const WindowEntry& w = c->config.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "衡镜 · Quandrel");
  EXPECT_EQ(w.width, 1500);
  EXPECT_EQ(w.height, 940);
  EXPECT_EQ(w.min_width, 1050);
  EXPECT_EQ(w.min_height, 650);
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.create);
  EXPECT_FALSE(w.additional_browser_args);
  EXPECT_EQ(c->assets.entries, &entry);
}

}  // namespace
}  // namespace qd::platform::gtk
