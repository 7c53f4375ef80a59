#include "website.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace qd::app {
namespace {

// With no desktop handler registered for web addresses the opener answers its failure message.
TEST(OpenOfficialWebsite, NoHandlerGivesTheMessage) {
  char tmpl[] = "/tmp/qd-nohandler-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  setenv("XDG_DATA_DIRS", dir.c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("XDG_CONFIG_DIRS", dir.c_str(), 1);
  setenv("GIO_USE_VFS", "local", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto r = open_official_website();
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法打开默认浏览器，请复制官网链接后打开");
}

}  // namespace
}  // namespace qd::app
