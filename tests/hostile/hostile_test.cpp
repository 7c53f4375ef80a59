// Hostile inputs through the real dispatcher: special files where files are read, a loaded source
// swapped for a pipe, a shared string that would be multiplied into every cell, edits past the loading
// limit, text saves through links and over read-only files. Every call must answer, and answer soon.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "comparison/harness.h"
#include "platform/sha256.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;

// A call that does not answer within the time is a hang: the test process is ended with a message
// instead of waiting for good.
std::string dispatch_soon(commands::App& app, const std::string& name, const std::string& args) {
  // The promise is held by a shared pointer copied into the reply, so it stays alive wherever the
  // dispatcher keeps or runs that reply, including on another thread after this function has
  // returned.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto fut = promise->get_future();
  commands::Call call;
  call.name = name;
  call.args = args;
  call.reply = [promise](bool ok, std::string payload) {
    promise->set_value((ok ? "ok:" : "err:") + payload);
  };
  // A command the dispatcher does not accept gets no reply at all, so its answer is built here
  // from the not-found message instead of waiting on a future that will never be filled.
  if (!commands::dispatch_command(app, call)) return "err:" + commands::not_found_message(name);
  // `std::_Exit` ends the process without running destructors or exit handlers, so a command still
  // blocked on a pipe cannot hold up teardown; the run stops with the command and its arguments on
  // stderr.
  if (fut.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::cerr << "command " << name << " did not answer: " << args << std::endl;
    std::_Exit(1);
  }
  return fut.get();
}

class Hostile : public CommandTest {
 protected:
  // Every command in these tests goes through `dispatch_soon`; arguments default to empty for
  // commands such as changed_sources that take none.
  std::string call(const std::string& name, const std::string& args = "") {
    return dispatch_soon(app, name, args);
  }
  std::string path_arg(const fs::path& p) { return q(p.string()); }
};

// Something at `path` that is no regular file and would never end a read, or never let it start.
enum class Special { fifo, zero_device_link, folder };

void make_special(const fs::path& path, Special kind) {
  switch (kind) {
    case Special::fifo:
      // Opening a FIFO for reading blocks until a writer appears, so a reader that opened it
      // before checking the file type would wait for good.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Special::zero_device_link:
      // A link to /dev/zero opens at once but yields zero bytes without end, so a reader that
      // followed it would never finish.
      fs::create_symlink("/dev/zero", path);
      break;
    case Special::folder:
      // A folder can be opened on some paths but never read as file content.
      fs::create_directory(path);
      break;
  }
}

// Each of the five reader commands meets all three special kinds, 15 calls in all, and each must
// answer with its own refusal text.
TEST_F(Hostile, EveryReaderRefusesWhatIsNoRegularFileAtOnce) {
  struct Case {
    const char* command;
    const char* extension;
    std::string (*args)(const std::string& path);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"load_book", ".xlsx", [](const std::string& p) { return "{\"side\":\"left\",\"path\":" + q(p) + "}"; },
       "无法打开文件：不是普通文件"},
      {"read_table", ".xlsx", [](const std::string& p) { return "{\"path\":" + q(p) + ",\"header\":1}"; },
       "无法打开文件：不是普通文件"},
      {"text_read", ".txt", [](const std::string& p) { return "{\"path\":" + q(p) + "}"; }, "不是普通文件"},
      {"word_read", ".docx", [](const std::string& p) { return "{\"path\":" + q(p) + "}"; }, "不是普通文件"},
      {"word_package", ".docx",
       [](const std::string& p) {
         return "{\"path\":" + q(p) + ",\"fingerprint\":\"" + std::string(64, '0') + "\"}";
       },
       "不是普通文件"},
  };
  const std::vector<std::pair<Special, const char*>> kinds = {
      {Special::fifo, "fifo"}, {Special::zero_device_link, "zero"}, {Special::folder, "folder"}};
  for (const auto& c : cases) {
    for (const auto& [kind, label] : kinds) {
      SCOPED_TRACE(std::string(c.command) + " of a " + label);
      // Each command and kind gets its own path, since the special files stay in the folder for
      // the rest of the test.
      fs::path p = dir / (std::string(label) + "-" + c.command + c.extension);
      make_special(p, kind);
      EXPECT_EQ(call(c.command, c.args(p.string())), std::string("err:") + c.message);
    }
  }
  // After fifteen refusals no side is loaded: none of the failed load_book calls left a
  // half-loaded side behind.
  EXPECT_EQ(call("get_meta", "{\"side\":\"left\",\"header\":1}"), "err:请先打开文件");
}

// The right source is replaced by a FIFO after both sides loaded; commands that look at the files
// on disk must refuse rather than block on it, and the left side's unsaved edit must survive.
TEST_F(Hostile, ASourceSwappedForAPipeAfterLoadingKeepsEveryCommandAnswering) {
  fs::path left = dir / "l.xlsx", right = dir / "r.xlsx";
  write_sheet(left, {{"编号", "名称"}, {"A1", "apple"}});
  write_sheet(right, {{"编号", "名称"}, {"A1", "pear"}});
  ASSERT_EQ(call("load_book", "{\"side\":\"left\",\"path\":" + path_arg(left) + "}").substr(0, 3), "ok:");
  ASSERT_EQ(call("load_book", "{\"side\":\"right\",\"path\":" + path_arg(right) + "}").substr(0, 3), "ok:");
  // An unsaved edit that must survive everything below.
  ASSERT_EQ(
      call("edit", edit_request("left", "cells", 1, 1, 0, "[[" + cell_json("kiwi") + "]]", 0)).substr(0, 3),
      "ok:");
  fs::path fifo = dir / "swap";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The rename puts the FIFO in place of the loaded file under the same name, so only the file
  // type differs from what was loaded.
  fs::rename(fifo, right);

  EXPECT_EQ(call("run_compare", compare_rules("position")), "err:不是普通文件");
  EXPECT_EQ(call("changed_sources"), "err:不是普通文件");
  EXPECT_EQ(call("reload_sources", "{\"sides\":[\"left\",\"right\"]}"), "err:无法打开文件：不是普通文件");
  // Version 1 counts the one edit above; the page must still show its text, so none of the refused
  // calls reloaded or dropped the edited side.
  std::string meta = call("get_meta", "{\"side\":\"left\",\"header\":1}");
  ASSERT_EQ(meta.substr(0, 3), "ok:");
  EXPECT_EQ(meta_field(meta, "version"), "1");
  EXPECT_NE(call("page",
                 "{\"side\":\"left\",\"start\":0,\"count\":5,\"columnStart\":0,\"columnCount\":5,"
                 "\"aligned\":false,\"filter\":\"all\",\"search\":\"\"}")
                .find("kiwi"),
            std::string::npos);
}

// A workbook whose one shared string is used by two cells.
void write_shared_string_book(const fs::path& path, const std::string& text) {
  // One shared string (uniqueCount 1) used twice (count 2), by A1 and by B3, with row 2 left out.
  std::string sst =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\" "
      "uniqueCount=\"1\"><si><t>" +
      text + "</t></si></sst>";
  std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>0</v></c></row>";
  write_xlsx(path, minimal_workbook(sheet_xml(rows), sst));
}

TEST_F(Hostile, ACellTextPastTheCellLimitIsRefusedAtLoadNamingTheCell) {
  // 32,767 characters of three bytes each: longer in bytes than the limit, within it in characters.
  std::string at_limit;
  // 32,767 characters of three bytes each make 98,301 bytes, so a limit counted in bytes would
  // refuse this text, while one counted in characters accepts it.
  for (int i = 0; i < 32767; ++i) at_limit += "字";
  fs::path fits = dir / "fits.xlsx", over = dir / "over.xlsx";
  write_shared_string_book(fits, at_limit);
  // One character more, 32,768 in all: one past the limit.
  write_shared_string_book(over, at_limit + "字");
  std::string loaded = call("load_book", "{\"side\":\"left\",\"path\":" + path_arg(fits) + "}");
  ASSERT_EQ(loaded.substr(0, 3), "ok:");
  std::string page = call("page",
                          "{\"side\":\"left\",\"start\":0,\"count\":5,\"columnStart\":0,\"columnCount\":5,"
                          "\"aligned\":false,\"filter\":\"all\",\"search\":\"\"}");
  // The whole text appears on the page, so it was neither cut nor dropped on loading.
  EXPECT_NE(page.find(at_limit), std::string::npos);

  std::string refused = call("load_book", "{\"side\":\"left\",\"path\":" + path_arg(over) + "}");
  EXPECT_EQ(refused.substr(0, 4), "err:");
  // The message names A1, the first of the two cells that use the string.
  EXPECT_NE(refused.find("单元格 A1 的文本超过Excel单元格32767字符上限"), std::string::npos) << refused;
  // Inline texts are held to the same limit.
  fs::path inline_over = dir / "inline.xlsx";
  // Row 1 with column A empty and column B holding 32,768 ASCII characters, so the refusal must
  // name B1.
  write_sheet(inline_over, {{"", std::string(32768, 'x')}});
  std::string inline_refused = call("read_table", "{\"path\":" + path_arg(inline_over) + ",\"header\":1}");
  EXPECT_NE(inline_refused.find("单元格 B1 的文本超过Excel单元格32767字符上限"), std::string::npos)
      << inline_refused;
}

TEST_F(Hostile, AnEditPastTheLoadingLimitIsRefusedAndTheSessionGoesOn) {
  // One row of 1,500 columns: 10,000 more rows would make 15,001,500 cells.
  fs::path wide = dir / "wide.xlsx";
  // Wide: 1 row × 1,500 columns; adding 10,000 rows gives 10,001 × 1,500 = 15,001,500 cells, just
  // past 15 million. Tall mirrors it: 1,500 rows, where adding 10,000 columns gives the same
  // count.
  write_sheet(wide, {std::vector<std::string>(1500, "x")});
  fs::path tall = dir / "tall.xlsx";
  write_sheet(tall, std::vector<std::vector<std::string>>(1500, {"y"}));
  ASSERT_EQ(call("load_book", "{\"side\":\"left\",\"path\":" + path_arg(wide) + "}").substr(0, 3), "ok:");
  ASSERT_EQ(call("load_book", "{\"side\":\"right\",\"path\":" + path_arg(tall) + "}").substr(0, 3), "ok:");
  const std::string limit = "err:插入后数据区域将超过1500万单元格，另存后无法再次打开；请减少插入的行列";
  EXPECT_EQ(call("edit", edit_request("left", "insertRows", 1, 0, 10000, "[]", 0)), limit);
  EXPECT_EQ(call("edit", edit_request("right", "insertCols", 1, 0, 10000, "[]", 0)), limit);
  for (const char* side : {"left", "right"}) {
    std::string meta = call("get_meta", "{\"side\":\"" + std::string(side) + "\",\"header\":1}");
    ASSERT_EQ(meta.substr(0, 3), "ok:") << meta;
    // Version 0 on both sides: the refused inserts changed nothing.
    EXPECT_EQ(meta_field(meta, "version"), "0");
  }
  // Exactly at the limit is accepted.
  std::string grown = call("edit", edit_request("left", "insertRows", 1, 0, 9999, "[]", 0));
  ASSERT_EQ(grown.substr(0, 3), "ok:");
  EXPECT_EQ(meta_field(grown, "rows"), "10000");
}

TEST_F(Hostile, TextSavedBackThroughALinkWritesTheFileItPointsTo) {
  fs::path elsewhere = dir / "store";
  fs::create_directory(elsewhere);
  fs::path real = elsewhere / "notes.txt";
  std::ofstream(real) << "old\n";
  fs::path link = dir / "notes.txt";
  fs::create_symlink(real, link);
  // The fingerprint is the SHA-256 of the content the file holds, which is what the save is
  // checked against.
  std::string fp = platform::sha256_hex(std::string("old\n"));
  std::string saved = call("text_write", "{\"path\":" + path_arg(link) +
                                             ",\"text\":\"new\\n\",\"encoding\":\"UTF-8\","
                                             "\"bom\":false,\"fingerprint\":\"" +
                                             fp + "\"}");
  ASSERT_EQ(saved.substr(0, 3), "ok:") << saved;
  // The link must remain a link: the save writes the file it points to rather than putting a
  // regular file in the link's place.
  EXPECT_TRUE(fs::is_symlink(link));
  std::ifstream in(real);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "new\n");
  // No temporary file left in either folder.
  size_t entries = 0;
  // Anything other than the expected names counts, so a temporary file left by the save in either
  // folder would fail the test.
  for (const auto& e : fs::directory_iterator(elsewhere)) entries += e.path().filename() != "notes.txt";
  for (const auto& e : fs::directory_iterator(dir.path()))
    entries += e.path().filename() != "notes.txt" && e.path().filename() != "store";
  EXPECT_EQ(entries, 0u);
}

TEST_F(Hostile, TextSavedBackOverAReadOnlyFileIsRefused) {
  fs::path p = dir / "locked.txt";
  std::ofstream(p) << "keep\n";
  // Read-only for everyone; the fingerprint below matches the content, so only the file's mode
  // stands between the call and a save.
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  std::string fp = platform::sha256_hex(std::string("keep\n"));
  std::string refused = call("text_write", "{\"path\":" + path_arg(p) +
                                               ",\"text\":\"lost\\n\",\"encoding\":\"UTF-8\","
                                               "\"bom\":false,\"fingerprint\":\"" +
                                               fp + "\"}");
  EXPECT_EQ(refused, "err:原文件为只读，未保存。请另存为其他文件名");
  std::ifstream in(p);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both the content and the mode are unchanged, so the refusal left the file exactly as it was.
  EXPECT_EQ(content, "keep\n");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
}  // namespace qd::test
