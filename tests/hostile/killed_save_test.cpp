// Every kind of save, run by the command runner and killed with SIGKILL at moments spread over the
// save: afterwards the target's folder holds the complete target or nothing (a replaced file holds its
// old or its new bytes), the sources are untouched and the temporary folder holds nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "comparison/harness.h"
#include "platform/sha256.h"
#include "text_io/text_io.h"
#include "workbook_io/xlsx_reader.h"

// The process's own environment, which the runner receives as a copy with its TMPDIR entry
// replaced.
extern char** environ;

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because the
// stream then yields nothing.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted so that a listing can be compared with an expected vector whatever order the directory
// returns.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The real command runner in a process of its own, with its own temporary folder.
class Runner {
 public:
  // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts on its stdin
  // and stdout. Every TMPDIR entry is dropped and one naming tmp is added, so the runner's scratch
  // files land in a folder the test can list afterwards.
  explicit Runner(const fs::path& tmp) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env_text.emplace_back(*e);
    }
    env_text.push_back("TMPDIR=" + tmp.string());
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    // The macro names the executable that posix_spawn starts; argv holds only that path.
    std::string program = QD_COMMAND_RUNNER;
    char* argv[] = {program.data(), nullptr};
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent closes its copies of the child's ends first, so a read on from_ sees end of file
    // once the runner is gone.
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn");
  }
  // kill reaps the runner before the pipes close; it does nothing if the runner has already been
  // killed.
  ~Runner() {
    kill();
    ::close(to_);
    ::close(from_);
  }

  // One request per line: the command name, a tab, then the JSON arguments. The loop repeats
  // because a write may take only part of the line.
  void send(const std::string& name, const std::string& args) {
    std::string line = name + "\t" + args + "\n";
    for (size_t at = 0; at < line.size();) {
      ssize_t n = ::write(to_, line.data() + at, line.size() - at);
      if (n <= 0) throw std::runtime_error("write to runner");
      at += static_cast<size_t>(n);
    }
  }
  // The next answer line, or "" when none came within the time.
  std::string answer(int timeout_ms = 60000) {
    // The deadline is fixed once, so repeated partial reads cannot stretch the total wait beyond
    // timeout_ms.
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      // Bytes after the first newline stay in buffer_ and serve the next call.
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (left <= 0) return "";
      pollfd p{from_, POLLIN, 0};
      // A poll that times out or is interrupted loops back, and the check on left then ends the
      // wait once the deadline has passed.
      if (::poll(&p, 1, left) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      // End of file, meaning the runner has gone, and a read error both answer "", just as a
      // timeout does.
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  std::string call(const std::string& name, const std::string& args) {
    send(name, args);
    return answer();
  }
  // waitpid reaps the killed process, so it can no longer touch any file once kill returns;
  // setting pid_ to -1 makes the destructor's second call do nothing.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

// Success means the answer line contains the "ok" key.
bool answered_ok(const std::string& line) {
  return line.find("\"ok\":") != std::string::npos;
}

// Each generated sheet and each exported table has kRows rows, the first row of the sheets
// included.
constexpr size_t kRows = 12000;

// variant only moves which rows take the changed fifth cell. Left uses it where r % 3 == 0 and
// right where r % 3 == 2, so the sides differ in that column in two rows out of every three (for
// example rows 2 and 3, but not row 1).
std::vector<std::vector<std::string>> big_rows(int variant) {
  std::vector<std::vector<std::string>> rows{{"编号", "名称", "数量", "单价", "备注", "日期"}};
  for (size_t r = 1; r < kRows; ++r) {
    const std::string n = std::to_string(r);
    // Row 1, for example, gives "1", the prefix plus "1", "7", "1.5", its fifth cell, and the date
    // 2024-01-2.
    rows.push_back({n, "品名" + n, std::to_string(r * 7 % 1000), std::to_string(r % 97) + ".5",
                    (r + variant) % 3 == 0 ? "变更" + n : "备注" + n,
                    "2024-01-" + std::to_string(1 + r % 28)});
  }
  return rows;
}

std::string big_text(const std::string& word) {
  std::string text;
  // Lines are appended until the text reaches 6,000,000 bytes, so the text ends with the first
  // line that crosses that size.
  for (size_t i = 0; text.size() < 6'000'000; ++i) text += word + " 第" + std::to_string(i) + "行 文本内容\n";
  return text;
}

// JSON text of a text with line breaks.
std::string json_text(const std::string& s) {
  // Only newline, quote and backslash are escaped; big_text produces no other character that needs
  // escaping.
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

// The sources every kind reads, written once.
struct Sources {
  fs::path dir;
  // Built once per process. old_text is what a replaced target holds before the save, and new_text
  // is what the text saves write.
  std::string old_text = big_text("旧");
  std::string new_text = big_text("新");
  // The folder name carries the process id, so two test processes never share sources.
  Sources() : dir(fs::temp_directory_path() / ("qd-killed-save-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    write_sheet(dir / "left.xlsx", big_rows(0));
    write_sheet(dir / "right.xlsx", big_rows(1));
  }
  ~Sources() { fs::remove_all(dir); }
};

Sources& sources() {
  // Built on first use and destroyed at program exit, which removes the folder.
  static Sources s;
  return s;
}

struct Kind {
  const char* name;
  const char* target;  // in the run's output folder
  // The calls before the save (answers must be ok), and the save itself.
  std::vector<std::pair<std::string, std::string>> (*setup)(const fs::path& target);
  std::pair<std::string, std::string> (*save)(const fs::path& target);
  bool replaces;  // the target exists before the save, holding the old text
};

std::string load_args(const std::string& side, const fs::path& p) {
  return "{\"side\":" + q(side) + ",\"path\":" + q(p.string()) + ",\"sheet\":null}";
}

std::string table_rows_json() {
  std::string rows = "[";
  for (size_t r = 0; r < kRows; ++r) {
    if (r) rows += ',';
    const std::string n = std::to_string(r);
    rows += "[" + cell_json(n, "number") + "," + cell_json("名称" + n) + "," +
            cell_json(n + ".25", "number") + "," + cell_json("说明文字" + n) + "]";
  }
  return rows + "]";
}

// An empty fingerprint becomes null, as for a new file. Otherwise the fingerprint is the SHA-256
// of the bytes the writer must find at the target.
std::string text_write_args(const fs::path& target, const std::string& text, const std::string& fingerprint) {
  return "{\"path\":" + q(target.string()) + ",\"text\":" + json_text(text) +
         ",\"encoding\":\"UTF-8\",\"bom\":false,\"fingerprint\":" +
         (fingerprint.empty() ? "null" : q(fingerprint)) + "}";
}

using Calls = std::vector<std::pair<std::string, std::string>>;

// Each element becomes one instance of the parameterized test.
const Kind kKinds[] = {
    {"save_data", "saved.xlsx",
     [](const fs::path&) {
       return Calls{{"load_book", load_args("left", sources().dir / "left.xlsx")}};
     },
     [](const fs::path& t) {
       return std::pair<std::string, std::string>{"save_data",
                                                  "{\"side\":\"left\",\"path\":" + q(t.string()) + "}"};
     },
     false},
    {"export_report", "report.xlsx",
     [](const fs::path&) {
       return Calls{{"load_book", load_args("left", sources().dir / "left.xlsx")},
                    {"load_book", load_args("right", sources().dir / "right.xlsx")},
                    {"run_compare", compare_rules("position")}};
     },
     [](const fs::path& t) {
       return std::pair<std::string, std::string>{
           "export_report", "{\"path\":" + q(t.string()) + ",\"filter\":\"diff\",\"search\":\"\"}"};
     },
     false},
    {"export_tables", "tables.xlsx", [](const fs::path&) { return Calls{}; },
     [](const fs::path& t) {
       return std::pair<std::string, std::string>{
           "export_tables",
           "{\"path\":" + q(t.string()) +
               ",\"sources\":[],\"sheets\":[{\"name\":\"结果\",\"headers\":[\"a\",\"b\",\"c\",\"d\"],"
               "\"rows\":" +
               table_rows_json() + "}]}"};
     },
     false},
    {"export_linked_copy", "linked.xlsx", [](const fs::path&) { return Calls{}; },
     [](const fs::path& t) {
       // The fingerprint is taken from left.xlsx as it is now, so the source must stay unchanged
       // for the export to accept it.
       const std::string base = (sources().dir / "left.xlsx").string();
       std::string rows = "[";
       // Rows 1 to kRows - 1, one cell each, fill the single added column.
       for (size_t r = 1; r < kRows; ++r)
         rows += std::string(r > 1 ? "," : "") + "[" + cell_json("追加" + std::to_string(r)) + "]";
       rows += "]";
       return std::pair<std::string, std::string>{
           "export_linked_copy",
           "{\"path\":" + q(t.string()) + ",\"request\":{\"source\":" + q(base) +
               ",\"sheet\":\"Sheet1\",\"header\":1,\"columns\":[\"新列\"],\"rows\":" + rows +
               ",\"sources\":[{\"path\":" + q(base) +
               ",\"fingerprint\":" + q(platform::sha256_hex(file_bytes(base))) + "}]},\"sheets\":[]}"};
     },
     false},
    {"text_write_new", "new.txt", [](const fs::path&) { return Calls{}; },
     [](const fs::path& t) {
       return std::pair<std::string, std::string>{"text_write", text_write_args(t, sources().new_text, "")};
     },
     false},
    {"text_write_replace", "doc.txt", [](const fs::path&) { return Calls{}; },
     [](const fs::path& t) {
       // The fingerprint matches old_text, which the test writes into the target before every run
       // of this kind.
       return std::pair<std::string, std::string>{
           "text_write", text_write_args(t, sources().new_text, platform::sha256_hex(sources().old_text))};
     },
     true},
};

// What a complete target shows: the rows of its first sheet, or the bytes of a text.
std::string shown(const Kind& kind, const fs::path& target) {
  // Text targets are compared by the hash of their bytes. Workbooks are compared by a summary of
  // sheet and row counts, or by the error text when the file cannot be read.
  if (std::string(kind.target).ends_with(".txt")) return platform::sha256_hex(file_bytes(target));
  auto book = workbook_io::load_xlsx_sheet(target.string(), std::nullopt);
  if (!book.ok()) return "unreadable: " + book.error();
  return std::to_string(book->sheets.size()) + " sheets, " + std::to_string(book->sheet.row_count()) +
         " rows";
}

// Lets the test framework print a parameter by its name.
void PrintTo(const Kind& kind, std::ostream* os) {
  *os << kind.name;
}

class KilledSave : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, KilledSave, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KilledSave, LeavesTheCompleteTargetOrNothingAndNoScratchFiles) {
  const Kind& kind = GetParam();
  // Taken before any run, then compared after every kind of kill.
  const std::string sources_before = platform::sha256_hex(file_bytes(sources().dir / "left.xlsx")) +
                                     platform::sha256_hex(file_bytes(sources().dir / "right.xlsx"));
  TempDir dir;
  // Freshly seeded, so the kill moments differ from one test run to the next.
  std::mt19937 random(std::random_device{}());
  // One run to the end first: how long the save takes, and what its complete target shows.
  double duration_ms = 0;
  std::string complete;
  constexpr int kMoments = 8;
  // Run 0 lets the save finish and records its duration and result; runs 1 to kMoments each kill
  // it once.
  for (int run = 0; run <= kMoments; ++run) {
    SCOPED_TRACE(std::string(kind.name) + " run " + std::to_string(run));
    // Each run has its own output and scratch folders, so nothing one run leaves can be counted
    // against another.
    const fs::path out = dir / ("out" + std::to_string(run)), tmp = dir / ("tmp" + std::to_string(run));
    fs::create_directories(out);
    fs::create_directories(tmp);
    const fs::path target = out / kind.target;
    if (kind.replaces) std::ofstream(target, std::ios::binary) << sources().old_text;
    // Destroyed at the end of each iteration, which kills the runner if it is still alive.
    Runner runner(tmp);
    for (const auto& [name, args] : kind.setup(target))
      ASSERT_TRUE(answered_ok(runner.call(name, args))) << name;
    const auto [name, args] = kind.save(target);
    const auto start = Clock::now();
    runner.send(name, args);
    if (run == 0) {
      std::string answer = runner.answer();
      ASSERT_TRUE(answered_ok(answer)) << answer.substr(0, 300);
      duration_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      complete = shown(kind, target);
    } else {
      // Moments spread evenly over the save and a little beyond, each at a random point of its slice.
      std::uniform_real_distribution<double> within(0, 1);
      // With a duration of 1000 ms, run 3 and a draw of 0.5: 1000 × 1.05 × 2.5 / 8 ≈ 328 ms. Run 8
      // reaches up to 1050 ms, past the end of the save.
      const double at = duration_ms * 1.05 * (run - 1 + within(random)) / kMoments;
      std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(at * 1000)));
      runner.kill();
    }
    auto names = names_in(out);
    if (kind.replaces) {
      // A kill between the link and the rename leaves our own name, which the next save removes.
      const bool leftover = names.size() == 2 && names.front().starts_with(".quandrel-replace-");
      if (leftover) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Written in-process with the fingerprint of whatever the target holds now; the folder is
        // listed again afterwards.
        auto again = text_io::write_text_file(target.string(), sources().new_text, "UTF-8", false,
                                              platform::sha256_hex(file_bytes(target)));
        ASSERT_TRUE(again.ok()) << again.error();
        names = names_in(out);
      }
      // A replaced target must always survive alone, holding either the old text or the complete
      // result.
      EXPECT_EQ(names, std::vector<std::string>{kind.target});
      const std::string now = shown(kind, target);
      EXPECT_TRUE(now == platform::sha256_hex(sources().old_text) || now == complete);
    } else if (!names.empty()) {
      EXPECT_EQ(names, std::vector<std::string>{kind.target});
      EXPECT_EQ(shown(kind, target), complete);
    }
    // The runner's scratch folder must be empty whatever the moment of the kill.
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
  }
  // The sources must match their hashes from before the first run.
  EXPECT_EQ(platform::sha256_hex(file_bytes(sources().dir / "left.xlsx")) +
                platform::sha256_hex(file_bytes(sources().dir / "right.xlsx")),
            sources_before);
}

}  // namespace
}  // namespace qd::test
