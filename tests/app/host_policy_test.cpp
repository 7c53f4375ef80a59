/*
 * Tests the GTK host's policy helpers: embedded-asset lookup and Brotli unpacking, content types
 * by extension, the content security policy, the facility and event allow-lists, navigation kept
 * to the app origin, file-dialog patterns, toolkit language and locale choice, the CPU-painting
 * decision and the render-node count. AssetTableTest compresses each added text with Brotli and
 * builds an AssetTable whose entries point into the fixture's own vectors. So table() must come
 * after the last add(), and the table lasts only as long as the fixture.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gtk/assets.h"
#include "platform/gtk/policy.h"

namespace qd::platform::gtk {
namespace {

// A small table built here: each entry compressed like the build step does.
class AssetTableTest : public ::testing::Test {
 protected:
  // The buffer is sized by the encoder's worst-case bound plus slack. BrotliEncoderCompress reads
  // the capacity from size and writes back the compressed length, which the resize then trims to.
  // An ASSERT failing here returns only from add, not from the test.
  void add(const char* key, const std::string& content) {
    std::string packed(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
    size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                      reinterpret_cast<const uint8_t*>(content.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(size);
    // A later push_back may reallocate blobs_ and move short strings, whose data() then changes;
    // that is why entries are built only in table(), after all adds.
    blobs_.push_back(std::move(packed));
    keys_.push_back(key);
  }
  // Rebuilds entries_ from scratch each call, pairing each key with its blob and the blob's
  // compressed length. The uncompressed size is left 0, so a test that unpacks must set size
  // itself.
  AssetTable table() {
    entries_.clear();
    for (size_t i = 0; i < blobs_.size(); ++i)
      entries_.push_back(
          {keys_[i], reinterpret_cast<const unsigned char*>(blobs_[i].data()), blobs_[i].size(), 0});
    // The returned table points into entries_, so it stays valid only until the next table() call
    // or the end of the fixture.
    return {entries_.data(), entries_.size()};
  }
  std::vector<std::string> blobs_;
  std::vector<const char*> keys_;
  std::vector<AssetEntry> entries_;
};

TEST_F(AssetTableTest, LookupAndFallbacks) {
  add("/index.html", "<div id=app></div>");
  add("/assets/index-DOMgdCA-.js", "console.log(1)");
  add("/about.html", "about");
  add("/docs/index.html", "docs");
  const AssetTable t = table();
  // An empty path, "/" and a name without a leading slash all reach /index.html. An extensionless
  // path finds the key plus ".html", and a directory, with or without its trailing slash, finds
  // its index.html. Any path with no exact key falls back to the start page instead of null.
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-DOMgdCA-.js", "/assets/index-DOMgdCA-.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      // Keys are compared exactly: another letter case or an unknown name is the start page.
      {"/assets/INDEX-DOMgdCA-.js", "/index.html"},
      {"/assets/nothing-12345678.js", "/index.html"},
      {"/assets/", "/index.html"},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = find_asset(t, c.path);
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_STREQ(e->key, c.want) << c.path;
  }
  // An empty table has no start page to fall back to, so only there does the lookup answer null.
  EXPECT_EQ(find_asset(AssetTable{}, "/"), nullptr);
}

// Unpacking must produce exactly the stated uncompressed size. About 20000 lines of multi-byte
// text round-trip intact; then a size one byte short and a blob cut in half are both refused, the
// second with a message naming the key.
TEST_F(AssetTableTest, UnpacksExactlyAndRefusesDamage) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "第" + std::to_string(i) + "行\n";
  add("/assets/big-00000000.js", big);
  // Called only to fill entries_; size is then set by hand because table() leaves it 0.
  table();
  entries_[0].size = big.size();
  auto r = unpack_asset(entries_[0]);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, big);

  AssetEntry wrong_size = entries_[0];
  wrong_size.size = big.size() - 1;
  EXPECT_FALSE(unpack_asset(wrong_size).ok());
  AssetEntry truncated = entries_[0];
  // Halving the stored length hands the decoder a truncated stream.
  truncated.stored_size /= 2;
  auto bad = unpack_asset(truncated);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "嵌入资源已损坏：/assets/big-00000000.js");
}

// An unknown extension and a name with no dot at all both get the generic binary type.
TEST(ContentType, FollowsTheExtension) {
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DOMgdCA-.js", "text/javascript"},
      {"/assets/index-C2CJ3n6A.css", "text/css"},
      {"/assets/codicon-ngg6Pgfi.ttf", "font/ttf"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/assets/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.want) << c.key;
}

// Compared as one exact string, so a reordered directive or an extra space fails the test.
TEST(HostPolicy, SecurityPolicyKeepsTheDirectives) {
  EXPECT_EQ(
      content_security_policy(),
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; worker-src 'self' blob:; "
      "connect-src 'self'");
}

// Facility names match exactly and with case: dialog.Open and the empty name are refused alongside
// the window, webview, event.emit, path and image calls.
TEST(HostPolicy, AllowListHoldsExactlyTheFacilitiesThePageUses) {
  for (const char* f :
       {"dialog.open", "dialog.save", "dialog.message", "window.destroy", "event.listen", "event.unlisten"})
    EXPECT_TRUE(facility_allowed(f)) << f;
  for (const char* f : {"window.setTitle", "window.create", "webview.create", "window.show", "window.hide",
                        "window.setSize", "dialog.Open", "", "event.emit", "path.resolve", "image.fromPath"})
    EXPECT_FALSE(facility_allowed(f)) << f;
  // Event names follow the same rule: an exact, case-sensitive match, so File-Drop is refused
  // while file-drop passes.
  for (const char* e : {"window-focus", "close-requested", "file-drop"}) EXPECT_TRUE(event_allowed(e)) << e;
  for (const char* e : {"window-resized", "", "File-Drop"}) EXPECT_FALSE(event_allowed(e)) << e;
  EXPECT_EQ(refused_message("window.setTitle"), "页面无权调用该宿主功能：window.setTitle");
}

// Allowed are only the quandrel scheme whose host is exactly app (with or without path or query),
// about: pages, and blob: URLs whose inner origin is that same origin. A host that only begins
// with app, another host or scheme, data: and javascript: are refused.
TEST(HostPolicy, NavigationStaysOnOurOrigin) {
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"quandrel://app/", true},
      {"quandrel://app/index.html", true},
      {"quandrel://app", true},
      {"quandrel://app?x=1", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:quandrel://app/6c1f0a1e", true},
      {"quandrel://application/", false},
      {"quandrel://app.evil/", false},
      {"quandrel://other/", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"blob:https://example.com/1", false},
      {"data:text/html,hi", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.uri), c.allowed) << c.uri;
  // origin_path drops the query and fragment and gives "/" for the bare origin with no path.
  EXPECT_EQ(origin_path("quandrel://app"), "/");
  EXPECT_EQ(origin_path("quandrel://app/assets/a.js?v=1#x"), "/assets/a.js");
  EXPECT_EQ(origin_path("quandrel://app/index.html#top"), "/index.html");
}

// Each letter becomes a bracket pair of both cases and a digit stays as it is. A "*" inside the
// text is bracketed so it matches only itself, while a lone "*" remains the match-all pattern.
TEST(HostPolicy, FilterPatternsMatchAnyLetterCase) {
  EXPECT_EQ(case_insensitive_pattern("xlsx"), "*.[xX][lL][sS][xX]");
  EXPECT_EQ(case_insensitive_pattern("DOCX"), "*.[dD][oO][cC][xX]");
  EXPECT_EQ(case_insensitive_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(case_insensitive_pattern("a*b"), "*.[aA][*][bB]");
  EXPECT_EQ(case_insensitive_pattern("*"), "*");
}

// toolkit_language puts zh_CN in front of the existing list, or gives zh_CN alone when the list is
// empty. It answers "" when the list already starts with a Chinese entry, here zh_CN or zh_TW.
// Only the empty name, C and POSIX count as plain C locales; their UTF-8 variants do not.
TEST(HostPolicy, ToolkitTextsInChinese) {
  struct Case {
    const char* language;
    const char* list;
  } cases[] = {
      {"", "zh_CN"}, {"en", "zh_CN:en"}, {"de_DE:en", "zh_CN:de_DE:en"}, {"zh_CN", ""}, {"zh_TW:zh_CN", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toolkit_language(c.language), c.list) << c.language;
  for (const char* plain : {"", "C", "POSIX"}) EXPECT_TRUE(plain_c_locale(plain)) << plain;
  for (const char* other : {"C.UTF-8", "C.utf8", "zh_CN.UTF-8", "en_US.UTF-8"})
    EXPECT_FALSE(plain_c_locale(other)) << other;
}

// Without the user's own setting, CPU painting is wanted when there is no render node, or when the
// always-software text is a true word: 1, TRUE, yes or y. An empty text, 0, false and no count as
// not set.
TEST(HostPolicy, PaintsWithTheCpuOnlyWithoutAGpuAndWithoutTheUsersChoice) {
  struct Case {
    bool user_chose;
    int render_nodes;
    const char* always_software;
    bool want;
  } cases[] = {
      {false, 0, "", true},
      {false, 1, "", false},
      {false, 2, "", false},
      {false, 1, "1", true},
      {false, 1, "TRUE", true},
      {false, 1, "yes", true},
      {false, 1, "y", true},
      {false, 1, "0", false},
      {false, 1, "false", false},
      {false, 1, "no", false},
      // The user's own setting of the engine's switch, whatever it is, is left alone.
      {true, 0, "", false},
      {true, 1, "1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cpu_painting_wanted(c.user_chose, c.render_nodes, c.always_software), c.want)
        << c.user_chose << " " << c.render_nodes << " " << c.always_software;
}

// The directory name carries the process id so parallel test runs don't share it. Only names
// starting with renderD count; card nodes and other entries do not, and a directory that no longer
// exists counts 0 instead of failing.
TEST(HostPolicy, CountsOnlyRenderNodes) {
  const auto dir = std::filesystem::temp_directory_path() / ("qd-dri-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(render_node_count(dir.string()), 0);
  for (const char* name : {"card0", "card1", "by-path"}) std::ofstream(dir / name) << "";
  EXPECT_EQ(render_node_count(dir.string()), 0);
  for (const char* name : {"renderD128", "renderD129"}) std::ofstream(dir / name) << "";
  EXPECT_EQ(render_node_count(dir.string()), 2);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(render_node_count(dir.string()), 0);
}

}  // namespace
}  // namespace qd::platform::gtk
