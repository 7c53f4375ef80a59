#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "platform/sha256.h"
#include "records/json_writer.h"
#include "support/xlsx_fixture.h"

namespace qd::commands {
namespace {

struct Answer {
  bool handled = false;
  bool ok = false;
  std::string payload;
};

class DispatchTest : public ::testing::Test {
 protected:
  Answer call(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto fut = promise->get_future();
    Call c;
    c.name = name;
    c.args = args;
    c.reply = [promise](bool ok, std::string payload) { promise->set_value({ok, std::move(payload)}); };
    Answer a;
    a.handled = dispatch_command(app, c);
    if (!a.handled) return a;
    auto [ok, payload] = fut.get();
    a.ok = ok;
    a.payload = payload;
    return a;
  }

  std::unique_ptr<comparison::AppState> state = comparison::default_app_state();
  platform::TaskRuntime runtime;
  App app{*state, [] { return Result<std::filesystem::path>(std::filesystem::path(".")); }, runtime};
};

TEST_F(DispatchTest, NamesMatchExactly) {
  EXPECT_FALSE(call("Page", "{}").handled);
  EXPECT_FALSE(call("page ", "{}").handled);
  EXPECT_FALSE(call("", "{}").handled);
  EXPECT_EQ(not_found_message("Page"), "Command Page not found");
  EXPECT_TRUE(call("page", "{}").handled);
}

TEST_F(DispatchTest, ArgumentErrors) {
  struct Case {
    const char* name;
    const char* args;
    const char* message;
  } cases[] = {
      {"read_table", "{}",
       "invalid args `path` for command `read_table`: command read_table missing required key path"},
      {"page", "{}", "invalid args `side` for command `page`: command page missing required key side"},
      {"page", R"({"side":"left"})",
       "invalid args `start` for command `page`: command page missing required key start"},
      {"get_meta", R"({"side":"left","header":-1})",
       "invalid args `header` for command `get_meta`: invalid value: integer -1, expected a non-negative "
       "integer"},
      {"get_meta", R"({"side":"left","header":1.5})",
       "invalid args `header` for command `get_meta`: invalid type: floating point 1.5, expected a "
       "non-negative integer"},
      {"read_table", R"({"path":"a.xlsx","path":"b.xlsx","header":1})",
       "invalid args `path` for command `read_table`: duplicate field `path`"},
      // A number beyond 64 bits fails only the argument that holds it: `side` before it reads fine.
      {"get_meta", R"({"side":"left","header":123456789012345678901})",
       "invalid args `header` for command `get_meta`: invalid value: integer 123456789012345678901, expected "
       "a non-negative integer"},
      {"navigate", R"({"current":9223372036854775808,"direction":"next","filter":"all","search":""})",
       "invalid args `current` for command `navigate`: invalid value: integer 9223372036854775808, expected "
       "a 64-bit integer"},
      {"run_compare", R"({"rules":{"mode":"key"}})",
       "invalid args `rules` for command `run_compare`: missing field `headerLeft`"},
      {"text_write", R"({"path":"a.txt","text":"x","encoding":"UTF-8"})",
       "invalid args `bom` for command `text_write`: command text_write missing required key bom"},
      {"export_tables", R"({"path":"./out.xlsx","sources":[],"unchanged":[{"path":"a.xlsx"}],"sheets":[]})",
       "invalid args `unchanged` for command `export_tables`: missing field `fingerprint`"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_TRUE(a.handled) << c.name;
    EXPECT_FALSE(a.ok) << c.name << " " << c.args;
    EXPECT_EQ(a.payload, c.message) << c.name << " " << c.args;
  }
}

// The files an export of tables was made from reach the export, which refuses a changed one before
// it writes anything; without them nothing is checked.
TEST_F(DispatchTest, ExportTablesChecksTheFilesItIsGiven) {
  const std::string target = "./dispatch-unchanged-never-written.xlsx";
  Answer a = call("export_tables",
                  R"({"path":")" + target +
                      R"(","sources":[],"unchanged":[{"path":"a.xlsx","fingerprint":""}],"sheets":[]})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "源文件已修改，请重新加载主表和来源表后再导出");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DispatchTest, BytesPayloadFailsAtFirstKeyedArgument) {
  Call c;
  c.name = "word_read";
  c.bytes_payload = true;
  auto p = std::make_shared<std::promise<std::string>>();
  auto answer = p->get_future();
  c.reply = [p](bool, std::string payload) { p->set_value(payload); };
  ASSERT_TRUE(dispatch_command(app, c));
  EXPECT_EQ(
      answer.get(),
      "invalid args `path` for command `word_read`: command word_read expected a value for key path but "
      "the IPC call used a bytes payload");
}

TEST_F(DispatchTest, CancelCommandsAlwaysAnswerNull) {
  for (const char* name : {"cancel", "word_cancel"}) {
    for (const char* args : {"", "{}", R"({"x":[1,2]})", R"({"x":1,"x":2})"}) {  // unread keys: any, repeated
      Answer a = call(name, args);
      EXPECT_TRUE(a.ok) << name;
      EXPECT_EQ(a.payload, "null") << name;
    }
  }
  EXPECT_TRUE(state->cancel_requested.load());
}

TEST_F(DispatchTest, CancelIsAnsweredWhileTheWorkspaceLockIsHeld) {
  // Shared with the job, which may still be finishing on a pool thread when the test body ends.
  struct Steps {
    std::promise<void> holding, release, done;
    bool saw_cancel = false;
  };
  auto steps = std::make_shared<Steps>();
  auto holding = steps->holding.get_future();
  auto released = steps->release.get_future().share();
  auto done = steps->done.get_future();
  auto* st = state.get();
  runtime.blocking().submit(
      [steps, released, st]() -> Result<std::string> {
        auto guard = st->workspace.lock();
        steps->holding.set_value();
        released.wait();
        steps->saw_cancel = st->cancel_requested.load(std::memory_order_relaxed);
        return std::string("null");
      },
      [steps](Result<std::string>) { steps->done.set_value(); });
  holding.wait();
  Answer a = call("cancel", "");  // sync, on this thread, while the job holds the lock
  EXPECT_EQ(a.payload, "null");
  steps->release.set_value();
  done.wait();
  EXPECT_TRUE(steps->saw_cancel);
}

}  // namespace
}  // namespace qd::commands

namespace qd::commands {
namespace {

// A NUL character in a path would cut the name short in every system call; such a path is refused as
// an argument error before the command runs.
TEST_F(DispatchTest, PathsWithANulCharacterAreRefused) {
  const std::string nul = "invalid value: a path with a NUL character, expected a file path";
  struct Case {
    const char* name;
    const char* args;
    const char* key;
  } cases[] = {
      {"read_table", R"({"path":"x\u0000.xlsx","sheet":null,"header":1})", "path"},
      {"save_data", R"({"side":"left","path":"a\u0000.xlsx"})", "path"},
      {"export_tables", R"({"path":"out.xlsx","sources":["ok.xlsx","b\u0000"],"sheets":[]})", "sources"},
      {"export_linked_copy",
       R"({"path":"out.xlsx","request":{"source":"base\u0000.xlsx","sheet":"S","header":1,"columns":[],"rows":[],"sources":[]},"sheets":[]})",
       "request"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.payload, std::string("invalid args `") + c.key + "` for command `" + c.name + "`: " + nul)
        << c.name;
  }
}

// A file:// address of a path, as a file manager copies it: every byte but letters, digits, "/", "-",
// "_" and "." percent-encoded.
std::string file_uri(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Every command that opens a file, with the arguments around its path.
struct OpeningCommand {
  const char* name;
  std::string file;
  std::string before;  // the arguments before the path
  std::string after;   // and after it
};
std::vector<OpeningCommand> opening_commands(const std::string& xlsx, const std::string& text,
                                             const std::string& docx) {
  return {
      {"load_book", xlsx, R"({"side":"left","path":)", R"(,"sheet":null})"},
      {"read_table", xlsx, R"({"path":)", R"(,"sheet":null,"header":1})"},
      {"text_read", text, R"({"path":)", R"(,"encoding":null})"},
      {"word_read", docx, R"({"path":)", "}"},
  };
}

// A workbook, a text and a Word document at the three paths.
void write_opened_files(const std::string& xlsx, const std::string& text, const std::string& docx) {
  test::write_xlsx(xlsx, test::minimal_workbook(test::sheet_xml(
                             R"(<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row>)"
                             R"(<row r="2"><c r="A2"><v>1</v></c></row>)")));
  std::ofstream(text) << "hello";
  test::write_xlsx(
      docx,
      {{"word/document.xml",
        R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>)"}});
}

TEST_F(DispatchTest, OpeningCommandsTakePastedPathsAndNameAMissingFile) {
  test::TempDir dir;
  const std::string xlsx = (dir / "报表 一.xlsx").string();
  const std::string text = (dir / "说明 a.txt").string();
  const std::string docx = (dir / "合同 a.docx").string();
  write_opened_files(xlsx, text, docx);

  for (const auto& c : opening_commands(xlsx, text, docx)) {
    for (const std::string& typed :
         {"  '" + c.file + "' \n", "\"" + c.file + "\"", file_uri(c.file), " " + file_uri(c.file) + " "}) {
      Answer a = call(c.name, c.before + json_string(typed) + c.after);
      EXPECT_TRUE(a.ok) << c.name << " [" << typed << "]: " << a.payload;
      // The answer names the file that was read, not the text that was typed.
      EXPECT_NE(a.payload.find("\"path\":" + json_string(c.file)), std::string::npos)
          << c.name << " " << a.payload;
    }
    const std::string missing =
        (dir / ("不存在 " + std::filesystem::path(c.file).filename().string())).string();
    Answer a = call(c.name, c.before + json_string(" '" + missing + "'") + c.after);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.payload, "找不到文件：" + missing) << c.name;
  }

  const std::string gone = (dir / "没有.docx").string();
  Answer a = call("word_package", R"({"path":)" + json_string(file_uri(gone)) + R"(,"fingerprint":"00"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "找不到文件：" + gone);
}

// A file whose name is in the legacy Chinese encoding (报告 in GBK, as an old archive unpacks it):
// the page is given its path as a file:// address, and that text opens, reads and saves the very
// file, whatever command takes it.
TEST_F(DispatchTest, AFileNamedInGbkOpensAndSavesThroughTheFormThePageIsGiven) {
  test::TempDir dir;
  const std::string stem = (dir / "\xb1\xa8\xb8\xe6").string();
  const std::string xlsx = stem + ".xlsx", text = stem + ".txt", docx = stem + ".docx";
  write_opened_files(xlsx, text, docx);
  const auto page_form = [](const std::string& path) { return file_uri(path); };

  for (const auto& c : opening_commands(xlsx, text, docx)) {
    Answer a = call(c.name, c.before + json_string(page_form(c.file)) + c.after);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.payload;
    // The answer names the file in the same form, so the page can give it back (another sheet, a
    // reload, a save); the address escapes only what is not UTF-8.
    const std::string dir_text = dir.path().string();
    EXPECT_NE(a.payload.find("\"path\":\"file://" + dir_text + "/%B1%A8%B8%E6."), std::string::npos)
        << c.name << " " << a.payload;
  }

  // A save of the text read goes to that file and to no other.
  Answer read = call("text_read", R"({"path":)" + json_string(page_form(text)) + R"(,"encoding":null})");
  const auto at = read.payload.find("\"fingerprint\":\"") + 15;
  const std::string fingerprint = read.payload.substr(at, 64);
  Answer saved = call("text_write", R"({"path":)" + json_string(page_form(text)) +
                                        R"(,"text":"saved","encoding":"UTF-8","bom":false,"fingerprint":")" +
                                        fingerprint + "\"}");
  ASSERT_TRUE(saved.ok) << saved.payload;
  std::ifstream in(text);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "saved");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

}  // namespace
}  // namespace qd::commands

namespace qd::commands {
namespace {

// A host that takes binary answers gets a byte list as the bytes themselves; its failures, and every
// answer to a caller without that channel (the command runner), are as before.
TEST_F(DispatchTest, ByteListsGoAsBinaryDataToAHostThatTakesThem) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quandrel-dispatch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "合同.docx").string();
  std::string bytes = "PK\x03\x04";
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 256);
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string fingerprint = platform::sha256_hex(bytes);

  struct Outcome {
    std::string kind;  // "bytes", "ok" or "error"
    std::string payload;
  };
  auto run = [&](const std::string& args, bool binary) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto fut = promise->get_future();
    Call c;
    c.name = "word_package";
    c.args = args;
    c.reply = [promise](bool ok, std::string payload) {
      promise->set_value({ok ? "ok" : "error", std::move(payload)});
    };
    if (binary)
      c.reply_bytes = [promise](std::string data) { promise->set_value({"bytes", std::move(data)}); };
    EXPECT_TRUE(dispatch_command(app, c));
    return fut.get();
  };
  const std::string good = R"({"path":")" + file + R"(","fingerprint":")" + fingerprint + R"("})";

  Outcome binary = run(good, true);
  EXPECT_EQ(binary.kind, "bytes");
  EXPECT_TRUE(binary.payload == bytes) << "the bytes arrive as the file holds them";

  Outcome json = run(good, false);
  ASSERT_EQ(json.kind, "ok");
  EXPECT_EQ(json.payload.substr(0, 14), "[80,75,3,4,0,7");
  EXPECT_EQ(json.payload.back(), ']');

  struct Refusal {
    std::string args;
    std::string message;
  } refusals[] = {
      {R"({"path":")" + file + R"("})",
       "invalid args `fingerprint` for command `word_package`: command word_package missing required key "
       "fingerprint"},
      {R"({"path":")" + file + R"(","fingerprint":7})",
       "invalid args `fingerprint` for command `word_package`: invalid type: integer 7, expected a string"},
      {R"({"path":")" + file + R"(","fingerprint":")" + std::string(64, '0') + R"("})",
       "源文件已变化，请重新打开后预览"},
  };
  for (const auto& r : refusals) {
    for (bool host_binary : {true, false}) {
      Outcome o = run(r.args, host_binary);
      EXPECT_EQ(o.kind, "error") << r.args;
      EXPECT_EQ(o.payload, r.message) << r.args;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qd::commands

namespace qd::commands {
namespace {

// A host whose page takes tables in columns gets read_table's columnar form; its refusals, and the
// answer to a caller without that channel, are as before.
TEST_F(DispatchTest, ReadTableAnswersInColumnsToAHostThatTakesThem) {
  qd::test::TempDir dir;
  const auto book = dir / "表.xlsx";
  qd::test::write_xlsx(
      book, qd::test::minimal_workbook(qd::test::sheet_xml(
                "<row><c t=\"inlineStr\"><is><t>编号</t></is></c></row><row><c><v>7</v></c></row>")));
  auto run = [&](const std::string& path, bool columns) {
    auto promise = std::make_shared<std::promise<std::pair<std::string, std::string>>>();
    auto fut = promise->get_future();
    Call c;
    c.name = "read_table";
    c.args = R"({"path":)" + json_string(path) + R"(,"sheet":null,"header":1})";
    c.reply = [promise](bool ok, std::string payload) {
      promise->set_value({ok ? "ok" : "error", std::move(payload)});
    };
    if (columns)
      c.reply_columns = [promise](std::string framed) { promise->set_value({"columns", std::move(framed)}); };
    EXPECT_TRUE(dispatch_command(app, c));
    return fut.get();
  };
  const auto [kind, framed] = run(book.string(), true);
  ASSERT_EQ(kind, "columns");
  const auto parts = json::parts_of(framed);
  ASSERT_TRUE(parts && parts->size() == 4);
  EXPECT_NE((*parts)[0].find(R"("headers":["编号"],"header":1,)"), std::string::npos) << (*parts)[0];
  EXPECT_EQ((*parts)[1], "i'");
  const auto [json_kind, json] = run(book.string(), false);
  EXPECT_EQ(json_kind, "ok");
  EXPECT_NE(json.find(R"("rows":[[{"value":"7","kind":"number","formula":null}]])"), std::string::npos)
      << json;
  const std::string gone = (dir / "没有.xlsx").string();
  for (bool columns : {true, false})
    EXPECT_EQ(run(gone, columns), std::make_pair(std::string("error"), "找不到文件：" + gone));
}

}  // namespace
}  // namespace qd::commands
