// Drives the real dispatcher in-process, one call at a time, as the command runner does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "support/xlsx_fixture.h"

namespace qd::test {

// "ok:<json>" or "err:<message>".
inline std::string dispatch(commands::App& app, const std::string& name, const std::string& args) {
  // The promise sits behind a shared_ptr because std::function needs a copyable callable, and a
  // promise can only be moved.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto fut = promise->get_future();
  commands::Call call;
  call.name = name;
  call.args = args;
  call.reply = [promise](bool ok, std::string payload) {
    promise->set_value((ok ? "ok:" : "err:") + payload);
  };
  // When no command matches, reply is never called. Returning here avoids waiting forever on fut.
  if (!commands::dispatch_command(app, call)) return "err:" + commands::not_found_message(name);
  // Blocks until the command replies, which may happen on another thread.
  return fut.get();
}

// A worksheet from rows of texts: a text that reads as a plain number becomes a number cell, "=F"
// a formula, "" no cell.
inline std::string cells_xml(const std::vector<std::vector<std::string>>& rows) {
  // Bijective base 26: c=0 gives A, c=25 gives Z, c=26 gives AA.
  auto letters = [](size_t c) {
    std::string s;
    for (++c; c; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
  };
  // Accepts an optional leading minus, digits, and at most one point, and needs at least one
  // digit. So "5." and ".5" count as numbers, but "+7" and "1e3" are written as text.
  auto is_number = [](const std::string& v) {
    if (v.empty()) return false;
    size_t i = v[0] == '-' ? 1 : 0;
    bool digit = false, point = false;
    for (; i < v.size(); ++i) {
      if (v[i] >= '0' && v[i] <= '9')
        digit = true;
      else if (v[i] == '.' && !point)
        point = true;
      else
        return false;
    }
    return digit;
  };
  // Escapes only &, < and >, which is enough for element text.
  auto esc = [](const std::string& v) {
    std::string out;
    for (char ch : v) {
      if (ch == '&')
        out += "&amp;";
      else if (ch == '<')
        out += "&lt;";
      else if (ch == '>')
        out += "&gt;";
      else
        out += ch;
    }
    return out;
  };
  std::string xml;
  for (size_t r = 0; r < rows.size(); ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      if (v.empty()) continue;
      std::string ref = letters(c) + std::to_string(r + 1);
      // A formula is written without a cached value, and text is written inline, so the sheet
      // needs no shared-string table.
      if (v[0] == '=')
        xml += "<c r=\"" + ref + "\"><f>" + esc(v.substr(1)) + "</f></c>";
      else if (is_number(v))
        xml += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
      else
        xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + esc(v) + "</t></is></c>";
    }
    xml += "</row>";
  }
  return xml;
}

inline void write_sheet(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& rows,
                        const std::string& after = "") {
  write_xlsx(path, minimal_workbook(sheet_xml(cells_xml(rows), after)));
}

// JSON text of a string.
inline std::string q(const std::string& s) {
  // Escapes only quotes and backslashes, so Windows paths survive; other bytes, including UTF-8,
  // are copied unchanged.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The `rules` argument of run_compare.
inline std::string compare_rules(const std::string& mode, const std::string& mappings = "[]",
                                 uint64_t column_left = 0, uint64_t column_right = 0, int header = 1,
                                 int start = 2) {
  // Both sides share the same header and start rows and have no end row.
  return "{\"rules\":{\"mode\":" + q(mode) + ",\"headerLeft\":" + std::to_string(header) +
         ",\"headerRight\":" + std::to_string(header) + ",\"startLeft\":" + std::to_string(start) +
         ",\"startRight\":" + std::to_string(start) +
         ",\"endLeft\":null,\"endRight\":null,\"mappings\":" + mappings +
         ",\"columnLeft\":" + std::to_string(column_left) +
         ",\"columnRight\":" + std::to_string(column_right) +
         ",\"trim\":true,\"ignoreCase\":false,\"emptyEqual\":true,\"ignoreEmpty\":true,\"tolerance\":\"0\","
         "\"formula\":false}}";
}

// The arguments of edit.
inline std::string edit_request(const std::string& side, const std::string& action, size_t row, size_t col,
                                size_t count, const std::string& values, uint64_t version) {
  // values is inserted as raw JSON, so it must already be an array of rows of cell_json objects.
  return "{\"side\":" + q(side) + ",\"request\":{\"action\":" + q(action) +
         ",\"row\":" + std::to_string(row) + ",\"col\":" + std::to_string(col) +
         ",\"count\":" + std::to_string(count) + ",\"values\":" + values +
         ",\"version\":" + std::to_string(version) + "}}";
}

// One cell of an edit's values.
inline std::string cell_json(const std::string& value, const std::string& kind = "text") {
  return "{\"value\":" + q(value) + ",\"kind\":" + q(kind) + "}";
}

// The text of a scalar member of a Meta answer ("?" when absent).
inline std::string meta_field(const std::string& meta, const std::string& key) {
  // Matches the first occurrence of the key anywhere in the text, including inside nested objects.
  auto at = meta.find("\"" + key + "\":");
  if (at == std::string::npos) return "?";
  // Skips the opening quote, the key, the closing quote and the colon.
  at += key.size() + 3;
  // Stops at the next comma or closing brace, so string values keep their quotes. For "rows":5}
  // the result is 5.
  return meta.substr(at, meta.find_first_of(",}", at) - at);
}

class CommandTest : public ::testing::Test {
 protected:
  std::string run(const std::string& name, const std::string& args = "") { return dispatch(app, name, args); }
  std::string load(const std::string& side, const std::filesystem::path& path) {
    return run("load_book", "{\"side\":" + q(side) + ",\"path\":" + q(path.string()) + ",\"sheet\":null}");
  }

  // The members are built in the order declared. app comes after state and runtime, which it
  // refers to, so it is destroyed before them.
  TempDir dir;
  std::unique_ptr<comparison::AppState> state = comparison::default_app_state();
  platform::TaskRuntime runtime;
  // The second argument always answers the current directory.
  commands::App app{*state, [] { return Result<std::filesystem::path>(std::filesystem::path(".")); },
                    runtime};
};

}  // namespace qd::test
