/*
 * Checks the JSON readers and writers of the record types against exact texts. Each reader is fed
 * a literal through a json::Cursor, and its result is either re-written by the matching writer or
 * turned into its error message, so one expected string covers both the parse and the
 * serialisation. Records are accepted as objects with named members or as arrays in member order,
 * and errors name the field, the length or the type. Further tests pin the writers' output byte
 * for byte, the text escaping, the shared-form expansion and the top-level argument parser.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "records/json_writer.h"
#include "records/records_json.h"

namespace qd::records {
namespace {

// Reads `text` with `reader`; the outcome is the record's JSON (re-written) or "ERR " + the message.
template <class R, class W>
std::string round(const std::string& text, R reader, W writer) {
  // The cursor reads the caller's text, and the reader returns a result that holds either the
  // record or an error message.
  json::Cursor c(text);
  auto v = reader(c);
  // The ERR prefix lets one expected string in a case table stand for either outcome.
  if (!v.ok()) return "ERR " + v.error();
  std::string out;
  // Writing the parsed record back shows the defaults that were filled in. For example, an absent
  // formula comes out as formula null.
  writer(out, *v);
  return out;
}

// One row of a read table: name labels a failure, and expected is either the re-written JSON or
// ERR followed by the message.
struct ReadCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(RecordReaders, CellForms) {
  // The array form needs exactly three elements: two is reported as too short and four as too
  // many. Member names match case-sensitively, so Value leaves value missing. A repeated member is
  // refused rather than overwritten. Unknown members are skipped even when they hold brackets
  // inside strings, and kind takes any text.
  const ReadCase cases[] = {
      {"object without formula", R"({"value":"a","kind":"text"})",
       R"({"value":"a","kind":"text","formula":null})"},
      {"formula null", R"({"value":"a","kind":"text","formula":null})",
       R"({"value":"a","kind":"text","formula":null})"},
      {"formula empty text", R"({"value":"a","kind":"text","formula":""})",
       R"({"value":"a","kind":"text","formula":""})"},
      {"array form", R"(["1","number","A1*2"])", R"({"value":"1","kind":"number","formula":"A1*2"})"},
      {"array too short", R"(["a","text"])", "ERR invalid length 2, expected struct Cell with 3 elements"},
      {"array too long", R"(["a","text",null,1])", "ERR invalid length 4, expected fewer elements in array"},
      {"not a record", R"("x")", "ERR invalid type: string \"x\", expected struct Cell"},
      {"null", "null", "ERR invalid type: null, expected struct Cell"},
      {"missing kind", R"({"value":"a"})", "ERR missing field `kind`"},
      {"key case differs", R"({"Value":"a","kind":"text"})", "ERR missing field `value`"},
      {"repeated key", R"({"value":"a","value":"b","kind":"text"})", "ERR duplicate field `value`"},
      {"unknown member skipped", R"({"x":[1,{"y":"]"}],"value":"a","kind":"k"})",
       R"({"value":"a","kind":"k","formula":null})"},
      {"any kind text", R"({"value":"","kind":"whatever"})",
       R"({"value":"","kind":"whatever","formula":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round(c.input, cell_from_json, cell_to_json), c.expected) << c.name;
}

// Builds a complete Rules object with headerLeft supplied by the caller, so each case varies one
// member. end_left_member is spliced right after startRight, so when given it must begin with a
// comma.
std::string rules_with(const std::string& header_left_member, const std::string& end_left_member = "") {
  return "{\"mode\":\"key\"," + header_left_member + ",\"headerRight\":1,\"startLeft\":2,\"startRight\":2" +
         end_left_member +
         ",\"mappings\":[],\"columnLeft\":0,\"columnRight\":0,\"trim\":true,\"ignoreCase\":false,"
         "\"emptyEqual\":false,\"ignoreEmpty\":false,\"tolerance\":\"0\",\"formula\":false}";
}

TEST(RecordReaders, RulesSizesAndOptionals) {
  // Header rows accept only unsigned integer tokens: negative, fractional, exponent, text and null
  // are all refused. 18446744073709551616 is 2^64, one past the largest 64-bit value, so it is
  // refused as a value instead of wrapping to 0.
  const ReadCase cases[] = {
      {"header -1", rules_with("\"headerLeft\":-1"),
       "ERR invalid value: integer -1, expected a non-negative integer"},
      {"header 2.0", rules_with("\"headerLeft\":2.0"),
       "ERR invalid type: floating point 2.0, expected a non-negative integer"},
      {"header 1e3", rules_with("\"headerLeft\":1e3"),
       "ERR invalid type: floating point 1e3, expected a non-negative integer"},
      {"header text", rules_with("\"headerLeft\":\"2\""),
       "ERR invalid type: string \"2\", expected a non-negative integer"},
      {"header null", rules_with("\"headerLeft\":null"),
       "ERR invalid type: null, expected a non-negative integer"},
      {"header 2^64", rules_with("\"headerLeft\":18446744073709551616"),
       "ERR invalid value: integer 18446744073709551616, expected a non-negative integer"},
      {"header capitalised", rules_with("\"HeaderLeft\":1"), "ERR missing field `headerLeft`"},
  };
  for (const auto& c : cases) EXPECT_EQ(round(c.input, rules_from_json, rules_to_json), c.expected) << c.name;

  // Reads a text that must parse. On failure the test records it and goes on with default Rules,
  // so the remaining checks still run.
  auto read = [](const std::string& text) {
    json::Cursor c(text);
    auto r = rules_from_json(c);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Rules{};
  };
  // endLeft is optional: an absent member and null both leave it empty, while 0 is kept as a
  // present zero and not treated as none.
  EXPECT_FALSE(read(rules_with("\"headerLeft\":1")).end_left.has_value());
  EXPECT_FALSE(read(rules_with("\"headerLeft\":1", ",\"endLeft\":null")).end_left.has_value());
  EXPECT_EQ(read(rules_with("\"headerLeft\":1", ",\"endLeft\":0")).end_left, std::optional<size_t>(0));
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value, and it reads back
  // exactly.
  EXPECT_EQ(read(rules_with("\"headerLeft\":18446744073709551615")).header_left, 18446744073709551615ull);
}

TEST(RecordReaders, NestedAndArrayRecords) {
  // A mapping with an extra member holding an array reads as if it were absent.
  EXPECT_EQ(round(R"({"left":1,"right":2,"key":true,"enabled":false,"kind":"auto","extra":[1,2]})",
                  mapping_from_json, mapping_to_json),
            R"({"left":1,"right":2,"key":true,"enabled":false,"kind":"auto"})");
  // The array form of a mapping lists left, right, key, enabled and kind in that order.
  EXPECT_EQ(round(R"([3,4,false,true,"text"])", mapping_from_json, mapping_to_json),
            R"({"left":3,"right":4,"key":false,"enabled":true,"kind":"text"})");
  // Booleans are strict: the integer 1 is not taken as true.
  EXPECT_EQ(round(R"({"left":1,"right":2,"key":1,"enabled":false,"kind":"auto"})", mapping_from_json,
                  mapping_to_json),
            "ERR invalid type: integer 1, expected a boolean");

  // Returns ok or the bare error message, without the ERR prefix that round adds.
  auto edit = [](const std::string& t) {
    json::Cursor c(t);
    auto r = edit_request_from_json(c);
    return r.ok() ? std::string("ok") : r.error();
  };
  EXPECT_EQ(edit(R"({"action":"undo","row":0,"col":0,"count":1,"values":[],"version":3})"), "ok");
  // values is required even for an undo that carries no cells.
  EXPECT_EQ(edit(R"({"action":"undo","row":0,"col":0,"count":1,"version":3})"), "missing field `values`");
  // Cells nested in an edit request follow the same rules as top-level cells, so one cell without
  // kind fails the whole request.
  EXPECT_EQ(edit(R"({"action":"cells","row":0,"col":0,"count":1,"values":[[{"value":"1"}]],"version":3})"),
            "missing field `kind`");
  // The array form lacks the sixth element, so length 5 is reported against the 6 the struct
  // needs.
  EXPECT_EQ(edit(R"(["cells",0,0,1,[[["1","number",null]]]])"),
            "invalid length 5, expected struct EditRequest with 6 elements");

  // Summarises a sheet as name|header count|row count. Rows may mix array and object cells: the
  // first case gives one row of two cells under two headers.
  auto sheet = [](const std::string& t) {
    json::Cursor c(t);
    auto r = export_sheet_from_json(c);
    if (!r.ok()) return r.error();
    return r->name + "|" + std::to_string(r->headers.size()) + "|" + std::to_string(r->rows.size());
  };
  EXPECT_EQ(sheet(R"(["结果",["a","b"],[[["1","number",null],{"value":"x","kind":"text"}]]])"), "结果|2|1");
  EXPECT_EQ(sheet(R"(["结果",["a"]])"), "invalid length 2, expected struct ExportSheet with 3 elements");

  auto append = [](const std::string& t) {
    json::Cursor c(t);
    auto r = append_from_json(c);
    return r.ok() ? std::string("ok ") + std::to_string(r->sources.size()) : r.error();
  };
  // sources is required, but an empty list is accepted. Inside it, array and object forms are both
  // allowed, and an object source without fingerprint fails.
  EXPECT_EQ(append(R"({"source":"a.xlsx","sheet":"S","header":1,"columns":["x"],"rows":[]})"),
            "missing field `sources`");
  EXPECT_EQ(append(R"({"source":"a.xlsx","sheet":"S","header":1,"columns":["x"],"rows":[],"sources":[]})"),
            "ok 0");
  EXPECT_EQ(
      append(
          R"({"source":"a","sheet":"S","header":1,"columns":[],"rows":[],"sources":[["p","f"],{"path":"q"}]})"),
      "missing field `fingerprint`");
}

// Writers emit every member in a fixed order, defaults included. A Meta with only some fields set
// still writes merges first, zero sizes and counts, and null for an absent column source.
TEST(RecordWriters, GoldenOutput) {
  std::string out;
  cell_to_json(out, Cell{"", "empty", std::nullopt});
  EXPECT_EQ(out, R"({"value":"","kind":"empty","formula":null})");

  Meta meta;
  meta.path = "C:/a.xlsx";
  meta.name = "a.xlsx";
  meta.sheets = {"S1"};
  meta.active = "S1";
  meta.columns = {Column{1, 0}, Column{7, std::nullopt}};
  meta.headers = {"编号", ""};
  meta.dirty = true;
  out.clear();
  meta_to_json(out, meta);
  EXPECT_EQ(out, R"({"merges":[],"path":"C:/a.xlsx","name":"a.xlsx","sheets":["S1"],"active":"S1","size":0,)"
                 R"("modified":0,"rows":0,"columns":[{"id":1,"source":0},{"id":7,"source":null}],)"
                 R"("headers":["编号",""],"version":0,"dirty":true,"undo":0,"redo":0})");

  out.clear();
  merged_cell_to_json(out, MergedCell{MergeRange{0, 0, 1, 2}, Cell{"x", "text", std::nullopt}});
  EXPECT_EQ(out,
            R"({"row":0,"col":0,"endRow":1,"endCol":2,"cell":{"value":"x","kind":"text","formula":null}})");

  // counts comes out as added before same even though same was set first.
  Summary s;
  s.counts["same"] = 3;
  s.counts["added"] = 1;
  s.total = 4;
  // 2^64 + 5 = 18446744073709551616 + 5 = 18446744073709551621. This is printed in full only if
  // the 128-bit value is written without narrowing.
  s.elapsed_ms = (static_cast<u128>(1) << 64) + 5;  // beyond 64 bits: written in full
  s.mode = "key";
  out.clear();
  summary_to_json(out, s);
  EXPECT_EQ(out,
            R"({"counts":{"added":1,"same":3},"total":4,"elapsedMs":18446744073709551621,"mode":"key"})");

  // Rules is left at its defaults apart from mode: the optional end rows come out as null and
  // tolerance as an empty string.
  Rules r;
  r.mode = "position";
  out.clear();
  rules_to_json(out, r);
  EXPECT_EQ(
      out, R"({"mode":"position","headerLeft":0,"headerRight":0,"startLeft":0,"startRight":0,"endLeft":null,)"
           R"("endRight":null,"mappings":[],"columnLeft":0,"columnRight":0,"trim":false,"ignoreCase":false,)"
           R"("emptyEqual":false,"ignoreEmpty":false,"tolerance":"","formula":false})");

  Block b{"word/document.xml#p1", "paragraph", "x", true, {}};
  out.clear();
  block_to_json(out, b);
  EXPECT_EQ(out, R"({"id":"word/document.xml#p1","kind":"paragraph","text":"x","heading":true,"rows":[]})");

  // A row with only a left side: right is null, unset texts are empty strings, and an unset
  // occurrence list is an empty array.
  ResultRow rr;
  rr.left = 2;
  rr.status = "modified";
  rr.fields = {
      FieldDiff{1, std::nullopt, "金额", Cell{"1", "number", std::nullopt}, std::nullopt, "deleted"}};
  rr.left_occurrences = {2, 5};
  out.clear();
  result_row_to_json(out, rr);
  EXPECT_EQ(
      out,
      R"({"left":2,"right":null,"status":"modified","label":"","fields":[{"leftCol":1,"rightCol":null,)"
      R"("label":"金额","left":{"value":"1","kind":"number","formula":null},"right":null,"status":"deleted"}],)"
      R"("leftOccurrences":[2,5],"rightOccurrences":[],"reason":""})");
}

TEST(RecordWriters, TextEscapingNeverFails) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"中文", "\"中文\""},
      {"bad\xff"
       "byte",
       "\"bad\xEF\xBF\xBD"
       "byte\""},
      {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // truncated sequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    json::put_string(out, in);
    EXPECT_EQ(out, want);
  }
}

TEST(RecordWriters, SharedFormExpandsToThePlainText) {
  // The marker characters come from the library's constants. A leading form mark makes a text
  // shared form, k keeps the string after it for reuse, and r plus a number refers to the kept
  // strings by index from 0. In the third case, r1 gives x, the second kept string.
  const std::string k(1, json::kKeepMark), r(1, json::kRefMark), form(1, json::kSharedForm);
  // Text without the leading form mark is returned unchanged. A reference past the kept strings
  // expands to null, as r12 does when only one string is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[\"a\",1]", "[\"a\",1]"},
      {form + "[" + k + "\"long\"," + r + "0," + r + "0]", "[\"long\",\"long\",\"long\"]"},
      {form + "{\"v\":" + k + "\"q\\\"\\\\\",\"w\":" + k + "\"x\",\"z\":[" + r + "1," + r + "0]}",
       "{\"v\":\"q\\\"\\\\\",\"w\":\"x\",\"z\":[\"x\",\"q\\\"\\\\\"]}"},
      {form + "[" + k + "\"a\"," + r + "12]", "[\"a\",null]"},
  };
  for (const auto& [shared, plain] : cases) EXPECT_EQ(json::expand_shared_form(shared), plain) << plain;
}

TEST(JsonArgs, TopLevelMembersKeepRepeatsAndFailLate) {
  // parse_args keeps repeated keys as separate members in order and stores each value as raw text.
  // A number too big for any integer type is therefore not rejected here, and checking is left to
  // whoever reads the member.
  auto a = json::parse_args(R"({"path":"a","path":"b","n":123456789012345678901234567890})");
  ASSERT_TRUE(a.valid_object);
  ASSERT_EQ(a.members.size(), 3u);
  EXPECT_EQ(a.members[1].second, "\"b\"");
  EXPECT_EQ(a.members[2].second, "123456789012345678901234567890");

  // Empty or blank arguments count as a valid object with no members. A missing value, a
  // non-object top level and trailing text are all invalid.
  EXPECT_TRUE(json::parse_args("").valid_object);
  EXPECT_TRUE(json::parse_args("  ").members.empty());
  EXPECT_FALSE(json::parse_args("{\"a\":}").valid_object);
  EXPECT_FALSE(json::parse_args("[1]").valid_object);
  EXPECT_FALSE(json::parse_args("{} x").valid_object);

  // The spans point into the text the parsed arguments own, also after a move or a copy (a short
  // text lives inside the string object itself).
  json::Args moved = json::parse_args(R"({"k":1})");
  // Members are views into the Args' own text, so a copy and a move must both leave them pointing
  // into the new owner's buffer. A short string may hold its characters inline, so their address
  // changes with the object.
  json::Args copy = moved;
  json::Args target = std::move(moved);
  for (const json::Args* args : {&copy, &target}) {
    ASSERT_EQ(args->members.size(), 1u);
    const char* begin = args->text->data();
    EXPECT_GE(args->members[0].second.data(), begin);
    EXPECT_LE(args->members[0].second.data() + 1, begin + args->text->size());
    EXPECT_EQ(args->members[0].second, "1");
  }

  // Escapes, including a surrogate pair, decode to UTF-8.
  json::Cursor c(R"("\u4e2d\ud83d\ude00\/")");
  EXPECT_EQ(c.read_string(), "中\xF0\x9F\x98\x80/");
}

}  // namespace
}  // namespace qd::records
