#include <gtest/gtest.h>

#include <string>

#include "records/page_path.h"

namespace qd::json {
namespace {

// 报告 in GBK, as an old archive unpacks it.
const std::string kGbkName = "\xb1\xa8\xb8\xe6";

TEST(PagePath, ANameThatIsNotUtf8CrossesAsItsAddressAndComesBackExactly) {
  struct Case {
    const char* name;
    std::string path;
    std::string page;
  } cases[] = {
      {"UTF-8 stays as it is", "/home/用户/报告 1.txt", "/home/用户/报告 1.txt"},
      {"UTF-8 with a percent sign", "/tmp/100%.txt", "/tmp/100%.txt"},
      {"GBK name", "/tmp/" + kGbkName + ".txt", "file:///tmp/%B1%A8%B8%E6.txt"},
      {"GBK name in a UTF-8 folder", "/home/用户/" + kGbkName + ".txt", "file:///home/用户/%B1%A8%B8%E6.txt"},
      {"GBK folder", "/tmp/" + kGbkName + "/a.txt", "file:///tmp/%B1%A8%B8%E6/a.txt"},
      // Everything that is neither a UTF-8 character nor plain in an address is escaped, so the
      // decoding gives these bytes back and nothing else.
      {"percent, blanks, controls and URL delimiters", "/t/%20 a#b?c\n" + kGbkName,
       "file:///t/%2520%20a%23b%3Fc%0A%B1%A8%B8%E6"},
      {"a lone continuation byte", "/t/\x80", "file:///t/%80"},
      {"a cut-short character", "/t/\xe6\x8a", "file:///t/%E6%8A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_path(c.path), c.page) << c.name;
    EXPECT_EQ(path_from_page(page_path(c.path)), c.path) << c.name;
  }
}

TEST(PagePath, OnlyEscapedBytesThatAreNotUtf8AreDecoded) {
  struct Case {
    const char* name;
    std::string text;
    std::string path;
  } cases[] = {
      {"a plain path", "/tmp/a.txt", "/tmp/a.txt"},
      // An address of a UTF-8 path is left as typed: the commands that open files resolve it as
      // they resolve every pasted address, and a file is never saved under a decoded one.
      {"an address of a UTF-8 path", "file:///tmp/%E6%8A%A5.txt", "file:///tmp/%E6%8A%A5.txt"},
      {"an address of another host", "file://server/%B1.txt", "file://server/%B1.txt"},
      {"a NUL is never made", "file:///tmp/%B1%00.txt", "file:///tmp/%B1%00.txt"},
      {"localhost", "file://localhost/tmp/%B1%A8%B8%E6.txt", "/tmp/" + kGbkName + ".txt"},
      {"lower-case escapes", "file:///tmp/%b1%a8%b8%e6.txt", "/tmp/" + kGbkName + ".txt"},
      // Escaped slashes and dots spell the same path as typed ones: no other file is reached.
      {"escaped separators", "file:///tmp%2F%2E%2E%2F%B1", "/tmp/../\xb1"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_page(c.text), c.path) << c.name;
}

TEST(PagePath, ARelativePathThatIsNotUtf8HasNoAddress) {
  // Written as text (its bytes replaced): such a path never reaches the page from a dialog or a drop.
  std::string out;
  put_path(out, kGbkName + ".txt");
  EXPECT_EQ(out, "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.txt\"");
}

}  // namespace
}  // namespace qd::json
