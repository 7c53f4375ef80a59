/*
 * Checks pack_answer together with the page's unpackAnswer decoder, run inside a JavaScriptCore
 * context. A packed answer (an ASCII tape plus short and long text) must decode to a value deeply
 * equal to JSON.parse of the same plain text, shared forms expanded first with expand_shared_form.
 * Text that is not exactly one valid value must not be packed, and the decoder must throw on a
 * broken tape. SetUp evaluates the decoder, the equality function and a JSON.parse wrapper once
 * per test, and TearDown releases them.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "platform/gtk/answer_pack.h"
#include "records/json_writer.h"

namespace qd::platform::gtk {
namespace {

// Deep equality as the page would see it: own keys in order, descriptors, prototypes, -0 and NaN.
constexpr const char* kSame = R"JS((a, b) => {
  const same = (a, b) => {
    if (typeof a !== typeof b) return false;
    if (a === null || typeof a !== "object") return Object.is(a, b);
    if (Array.isArray(a) !== Array.isArray(b) || Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
    const ka = Reflect.ownKeys(a), kb = Reflect.ownKeys(b);
    if (ka.length !== kb.length) return false;
    for (let i = 0; i < ka.length; i++) {
      if (ka[i] !== kb[i]) return false;
      const da = Object.getOwnPropertyDescriptor(a, ka[i]), db = Object.getOwnPropertyDescriptor(b, kb[i]);
      if (da.enumerable !== db.enumerable || da.writable !== db.writable || da.configurable !== db.configurable) return false;
      if (!same(da.value, db.value)) return false;
    }
    return true;
  };
  return same(a, b);
})JS";

// Packs in C++ and unpacks with the page's decoder in JavaScriptCore, the web view's own engine.
class AnswerPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    // Appending the bare name makes the function itself the script's last value, so evaluate
    // returns it.
    const std::string script = std::string(kUnpackScript) + "\nunpackAnswer";
    unpack_ = jsc_context_evaluate(context_, script.c_str(), -1);
    // Only the decoder script is checked, since the other two are fixed literals.
    ASSERT_EQ(jsc_context_get_exception(context_), nullptr);
    same_ = jsc_context_evaluate(context_, kSame, -1);
    parse_ = jsc_context_evaluate(context_, "(text) => JSON.parse(text)", -1);
  }
  void TearDown() override {
    for (JSCValue* v : {unpack_, same_, parse_}) g_object_unref(v);
    g_object_unref(context_);
  }
  JSCValue* text(const std::string& s) {
    // The string is built from bytes with an explicit size, so embedded NUL bytes stay in the
    // text.
    GBytes* bytes = g_bytes_new(s.data(), s.size());
    JSCValue* v = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    return v;
  }
  JSCValue* call(JSCValue* fn, std::vector<JSCValue*> args) {
    JSCValue* r = jsc_value_function_callv(fn, static_cast<guint>(args.size()), args.data());
    // call takes over one reference to each argument and gives back a new reference, so callers
    // pass fresh values and must release the result.
    for (JSCValue* a : args) g_object_unref(a);
    return r;
  }
  // Empty when the decoded value equals JSON.parse of the (plain) text, else what went wrong.
  std::string round_trip(const std::string& json) {
    auto packed = pack_answer(json);
    if (!packed) return "not packed";
    // Every tape byte must be printable ASCII, 0x20 to 0x7e.
    for (char c : packed->tape)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
        return "tape not ASCII";
    JSCValue* got = call(unpack_, {text(packed->tape), text(packed->short_text), text(packed->long_text)});
    // A thrown decoder leaves its exception on the context; it is read and cleared here so that
    // later calls do not see it.
    if (JSCException* e = jsc_context_get_exception(context_)) {
      std::string what = jsc_exception_get_message(e);
      jsc_context_clear_exception(context_);
      g_object_unref(got);
      return "decoder threw " + what;
    }
    JSCValue* want = call(parse_, {text(json::expand_shared_form(json))});
    // Extra references keep got and want alive after call releases its arguments.
    JSCValue* equal = call(same_, {JSC_VALUE(g_object_ref(got)), JSC_VALUE(g_object_ref(want))});
    const bool ok = jsc_value_to_boolean(equal);
    for (JSCValue* v : {got, want, equal}) g_object_unref(v);
    return ok ? "" : "differs";
  }

  JSCContext* context_ = nullptr;
  JSCValue* unpack_ = nullptr;
  JSCValue* same_ = nullptr;
  JSCValue* parse_ = nullptr;
};

std::string repeated(const std::string& item, size_t n, const char* open = "[", const char* close = "]") {
  std::string out = open;
  // For example, repeated("1", 3) gives "[1,1,1]", and with "{" and "}" it builds an object from
  // repeated members.
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out + close;
}

std::string numbered(const std::string& before, size_t n, const std::string& after) {
  std::string out = "[";
  // For example, numbered("\"s", 3, "\"") gives ["s0","s1","s2"].
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + before + std::to_string(i) + after;
  return out + "]";
}

TEST_F(AnswerPackTest, DecodesToWhatJsonParseGives) {
  const std::string cells =
      "[" + repeated(R"({"value":"K0001","kind":"text","formula":null})", 3) + "," +
      R"([{"value":"12.5","kind":"number","formula":"=A1*2"},{"value":"","kind":"empty","formula":null}]])";
  // The cases straddle limits of the packing: 64 against 65 characters for a long text, 31 against
  // 32 items, very many strings or object shapes, and nesting 500 deep; duplicate keys and
  // "__proto__" keys must end up as JSON.parse leaves them.
  const std::vector<std::string> cases = {
      "null",
      "true",
      "false",
      "0",
      "-0",
      "1.5e3",
      "-12.25E-2",
      "1e400",
      "123456789012345678901234567890",
      R"("")",
      R"("plain")",
      R"("a\"b\\c\/d\b\f\n\r\t")",
      R"("\u0000x\u001f")",
      R"("\u00e9\u4e2d\ud83d\ude00\u2028")",
      "\"中文😀é\u2028\"",
      "\"" + std::string(64, 'x') + "\"",
      "\"" + std::string(65, 'x') + "\"",
      "\"" + std::string(63, 'x') + "😀\"",  // 65 units in 67 bytes: a long text
      "[\"" + std::string(1000, 'y') + "\",\"z\",\"" + std::string(70, 'w') + "\"]",
      "[]",
      "[[],[[]],{}]",
      repeated("1", 31),
      repeated("1", 32),
      repeated("[1,2]", 1100),
      repeated("\"r\"", 70000),
      R"({"__proto__":1})",
      R"([{"__proto__":{"a":1},"b":2},{"__proto__":3,"b":4}])",
      R"({"a":1,"a":2})",
      R"([{"a":1,"a":2},{"a":3,"a":4},{"a":5}])",
      R"([{"ab":1},{"abc":2},{"a":3},{"ab":4}])",
      R"([{"a\"b":1},{"a\"b":2},{"a\\":3},{"a\\":4}])",
      R"([{"x":1,"y":2},{"y":1,"x":2},{"x":3,"y":4,"z":5},{"x":6,"y":7}])",
      repeated(R"("k":1)", 40, "{", "}"),
      cells,
      " { \"a\" : [ 1 , 2 ] ,\n\t\"b\":\r\"c\" } \n",
      numbered("\"s", 70000, "\""),  // more short strings than are kept
      "[" + numbered("\"s", 70000, "\"") + "," + numbered("\"s", 10, "\"") + "]",
      "[" + numbered("{\"k", 4200, "\":1}") + "," + numbered("{\"k", 4200, "\":2}") + "]",  // shapes run out
      std::string(500, '[') + std::string(500, ']'),
  };
  // Only the first 200 characters are printed, as some cases run to hundreds of kilobytes.
  for (const auto& json : cases) EXPECT_EQ(round_trip(json), "") << json.substr(0, 200);
}

// The shared form: a long text that repeats travels once, and every place of it gets that text.
TEST_F(AnswerPackTest, DecodesTheSharedFormToWhatJsonParseGivesOfItsPlainText) {
  // A kept string is numbered in the order it appears and a reference names that number: in the
  // second case the texts of 40000 and 100 characters are 0 and 1 and "short" is 2, so long_text
  // holds 40100 bytes, because a kept short text is not sent as long text.
  const std::string keep = std::string(1, json::kKeepMark), ref = std::string(1, json::kRefMark);
  const std::string form(1, json::kSharedForm);
  const std::string wide = "\"" + std::string(40000, 'w') + "\"", other = "\"" + std::string(100, 'o') + "\"";
  auto cell = [](const std::string& value) {
    return "{\"value\":" + value + ",\"kind\":\"text\",\"formula\":null}";
  };
  // One kept text referenced 1000 times still travels only once, as 40000 bytes.
  std::string many = form + "[" + cell(keep + wide);
  for (int i = 0; i < 1000; ++i) many += "," + cell(ref + "0");
  many += "]";
  struct Case {
    std::string text;
    size_t long_bytes;  // the long texts sent
  };
  const std::vector<Case> cases = {
      {form + "[" + keep + wide + "," + ref + "0," + ref + "0]", 40000},
      {form + "[" + keep + wide + "," + keep + other + "," + ref + "1," + ref + "0,\"s\"," + keep +
           "\"short\"," + ref + "2]",
       40100},
      {form + "{\"a\":" + keep + "\"a\\\"b\\\\\"" + ",\"b\":[" + ref + "0]}", 0},
      {many, 40000},
      {form + " [ " + keep + wide + " , " + ref + "0 ] ", 40000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_trip(c.text), "") << c.text.substr(0, 200);
    auto packed = pack_answer(c.text);
    ASSERT_TRUE(packed.has_value());
    // The expected sizes count the characters without quotes, so the 40000-character text gives
    // 40000 and not 40002.
    EXPECT_EQ(packed->long_text.size(), c.long_bytes);
  }
}

TEST_F(AnswerPackTest, LeavesTextThatIsNotOneValueInValidUtf8) {
  // Refused are malformed values, lone or mismatched surrogate escapes, raw control characters and
  // invalid UTF-8 inside strings, nesting 600 deep, and shared forms whose marks do not hold
  // together.
  const std::vector<std::string> cases = {
      "",
      "[1,]",
      "{\"a\"}",
      "{\"a\":}",
      "{a:1}",
      "[1 2]",
      "1 2",
      "01",
      "-",
      "1.",
      ".5",
      "1e",
      "tru",
      "nul",
      R"("\ud800")",
      R"("\ud800x")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\x")",
      R"("\u12")",
      "\"a\nb\"",
      "\"\xff\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"abc",
      "[\"a\"",
      std::string(600, '[') + std::string(600, ']'),
      // Shared forms that do not hold together: a number never kept, a mark before no string.
      "\x1e[\x01"
      "0]",
      "\x1e[\x02\"a\",\x01"
      "1]",
      "\x1e[\x02"
      "1]",
      "\x1e[\x01]",
      "[\x02\"a\"]",
  };
  for (const auto& json : cases) EXPECT_FALSE(pack_answer(json).has_value()) << json.substr(0, 200);
}

TEST_F(AnswerPackTest, DecoderRefusesABrokenTape) {
  const std::vector<std::vector<std::string>> cases = {
      {"", "", ""},   {"s%", "ab", ""}, {"s\"", "a", ""}, {"a\"z", "", ""}, {"r ", "", ""},
      {"O ", "", ""}, {"zz", "", ""},   {"q", "", ""},    {"s!", "ab", ""},
  };
  for (const auto& c : cases) {
    // The result is released at once because only the thrown exception matters; clearing it keeps
    // the next case independent.
    g_object_unref(call(unpack_, {text(c[0]), text(c[1]), text(c[2])}));
    EXPECT_NE(jsc_context_get_exception(context_), nullptr) << c[0];
    jsc_context_clear_exception(context_);
  }
}

}  // namespace
}  // namespace qd::platform::gtk
