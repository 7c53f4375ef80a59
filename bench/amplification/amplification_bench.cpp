// One amplifying package read the way the page gets it: `read_table` and then the host's packing of
// its answer, or `load_book`'s load of the sheet. Prints the time, the process's peak resident size
// and the sizes of what was made.
//
//   amplification_bench read_table|load_book FILE
//
// One read per process, so the peak is this read's.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/gtk/answer_pack.h"
#include "records/json_writer.h"
#include "table_io/table_io.h"
#include "workbook_io/xlsx_reader.h"

namespace {

long peak_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string outcome(const std::string& text) {
  std::string out;
  qd::json::put_string(out, text.size() > 160 ? text.substr(0, 160) : text);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: amplification_bench read_table|load_book FILE\n");
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  const auto start = std::chrono::steady_clock::now();
  std::string result;
  size_t answer = 0, packed = 0;
  double pack_seconds = 0;
  if (mode == "read_table") {
    auto table = qd::table_io::read_table(path, std::nullopt, 1);
    if (table.ok()) {
      answer = table->text.size();
      if (answer >= qd::platform::gtk::kPackMinimum || qd::json::is_shared_form(table->text)) {
        const auto packing = std::chrono::steady_clock::now();
        auto p = qd::platform::gtk::pack_answer(table->text);
        pack_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - packing).count();
        packed = p ? p->tape.size() + p->short_text.size() + p->long_text.size() : 0;
        result = p ? "packed" : "not packed";
      } else {
        result = "text";
      }
    } else {
      result = table.error();
    }
  } else {
    auto book = qd::workbook_io::load_xlsx_sheet(path, std::nullopt);
    result = book.ok() ? "loaded " + std::to_string(book->sheet.row_count()) + " rows" : book.error();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "{\"seconds\":%.3f,\"packSeconds\":%.3f,\"peakMB\":%.0f,\"answerBytes\":%zu,\"packedBytes\":%zu,"
      "\"outcome\":%s}\n",
      seconds, pack_seconds, peak_kb() / 1024.0, answer, packed, outcome(result).c_str());
  return 0;
}
