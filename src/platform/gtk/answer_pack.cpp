#include "platform/gtk/answer_pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/big_allocator.h"
#include "records/json_writer.h"

namespace qd::platform::gtk {
namespace {

// The tape. A count n follows its token in base 32, most significant digit first: every digit but
// the last as 0x40 + digit, the last as 0x20 + digit. Strings and numbers take their count of UTF-16
// units from short_text (at most kShortUnits) or long_text (more), in tape order.
//   z null   t true   f false   n number (its JSON text)   s string
//   S string, also kept for repeats (numbered from 0 in order)   r a kept string again (its number)
//   a array (element count, then the elements)
//   o object (member count, then each member's key string and value)
//   T the same, and its keys become a shape (numbered from 0 in the order such objects end)
//   O object of a shape (its number, then one value per key of the shape)
// A repeated text of the shared form (records/json_writer.h) becomes an S whatever its length, and
// each number standing for it an r of that kept string.
constexpr size_t kShortUnits = 64;
constexpr size_t kKeptBytes = 15;         // fits the standard string's inline buffer
constexpr uint32_t kKeptSlots = 1 << 14;  // one kept string per slot of its hash; a clash keeps none
constexpr uint32_t kShapeLimit = 4096;
constexpr size_t kShapeKeys = 8;  // the decoder has a put site per key position up to this
constexpr int kMaxDepth = 512;    // the decoder recurses once per level
constexpr uint32_t kNone = UINT32_MAX;

void put_count(std::string& t, uint64_t v) {
  json::put_tape_count(t, v);
}

// Hash of a text of at most kKeptBytes bytes.
uint32_t short_hash(std::string_view s) {
  uint64_t a = 0, b = 0;
  std::memcpy(&a, s.data(), std::min<size_t>(s.size(), 8));
  if (s.size() > 8) std::memcpy(&b, s.data() + 8, s.size() - 8);
  uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ s.size();
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 32);
}
struct ShapeHash {
  size_t operator()(const std::vector<uint32_t>& keys) const {
    size_t h = keys.size();
    for (uint32_t k : keys) h = (h * 1000003u) ^ k;
    return h;
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Packer {
 public:
  explicit Packer(std::string_view in) : in_(in), members_(kMaxDepth + 2), keys_(kMaxDepth + 2) {}

  std::optional<PackedAnswer> run() {
    for (std::string* part : {&out_.tape, &out_.short_text}) {
      part->reserve(in_.size() / 5);
      advise_huge_pages(part->data(), part->capacity());
    }
    shared_form_ = json::is_shared_form(in_);
    if (shared_form_) ++i_;
    skip_space();
    if (!value(0)) return std::nullopt;
    skip_space();
    if (i_ != in_.size()) return std::nullopt;
    return std::move(out_);
  }

 private:
  struct Member {
    size_t value;  // tape offset of the member's value
    size_t end;    // tape offset after it
  };
  struct CachedKey {
    std::string_view raw;  // the key as written in the JSON text, quotes excluded
    uint32_t id = kNone;
  };

  std::string& tape() { return out_.tape; }
  bool at(char c) const { return i_ < in_.size() && in_[i_] == c; }
  void skip_space() {
    while (i_ < in_.size()) {
      const char c = in_[i_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++i_;
    }
  }
  bool literal(std::string_view word, char token) {
    if (in_.compare(i_, word.size(), word) != 0) return false;
    i_ += word.size();
    tape() += token;
    return true;
  }

  bool value(int depth) {
    if (depth > kMaxDepth || i_ >= in_.size()) return false;
    switch (in_[i_]) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        size_t units = 0;
        if (!string(units)) return false;
        emit_string(text_, units);
        return true;
      }
      case json::kKeepMark: {
        // A repeated text of the shared form: sent once, kept by the page for the numbers after it.
        ++i_;
        size_t units = 0;
        if (!shared_form_ || !at('"') || !string(units)) return false;
        shared_.push_back(keep_string(text_, units));
        return true;
      }
      case json::kRefMark: {
        if (!shared_form_) return false;
        ++i_;
        const size_t from = i_;
        uint64_t n = 0;
        while (i_ < in_.size() && in_[i_] >= '0' && in_[i_] <= '9' && i_ - from < 10)
          n = n * 10 + static_cast<uint64_t>(in_[i_++] - '0');
        if (i_ == from || n >= shared_.size()) return false;
        tape() += 'r';
        put_count(tape(), shared_[n]);
        return true;
      }
      case 'n':
        return literal("null", 'z');
      case 't':
        return literal("true", 't');
      case 'f':
        return literal("false", 'f');
      default:
        return number();
    }
  }

  bool digits() {
    const size_t from = i_;
    while (i_ < in_.size() && in_[i_] >= '0' && in_[i_] <= '9') ++i_;
    return i_ > from;
  }
  bool number() {
    const size_t from = i_;
    if (at('-')) ++i_;
    if (at('0'))
      ++i_;
    else if (i_ >= in_.size() || in_[i_] < '1' || in_[i_] > '9' || !digits())
      return false;
    if (at('.')) {
      ++i_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (!digits()) return false;
    }
    const std::string_view text = in_.substr(from, i_ - from);
    tape() += 'n';
    put_count(tape(), text.size());
    append_text(text, text.size());
    return true;
  }

  // Reads the JSON string at i_ into text_ (UTF-8: the input itself, or scratch_ when it has
  // escapes), counting its UTF-16 units.
  bool string(size_t& units) {
    scratch_.clear();
    units = 0;
    bool escaped = false;
    const size_t n = in_.size();
    size_t i = i_ + 1;
    size_t run = i;
    for (;;) {
      if (i >= n) return false;
      const auto c = static_cast<unsigned char>(in_[i]);
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        scratch_.append(in_.data() + run, i - run);
        if (i + 1 >= n) return false;
        const char e = in_[i + 1];
        size_t used = 2;
        switch (e) {
          case '"':
            scratch_ += '"';
            break;
          case '\\':
            scratch_ += '\\';
            break;
          case '/':
            scratch_ += '/';
            break;
          case 'b':
            scratch_ += '\b';
            break;
          case 'f':
            scratch_ += '\f';
            break;
          case 'n':
            scratch_ += '\n';
            break;
          case 'r':
            scratch_ += '\r';
            break;
          case 't':
            scratch_ += '\t';
            break;
          case 'u': {
            const int high = hex4(i + 2);
            if (high < 0 || (high >= 0xDC00 && high <= 0xDFFF)) return false;
            used = 6;
            uint32_t cp = static_cast<uint32_t>(high);
            if (high >= 0xD800 && high <= 0xDBFF) {
              // Only a pair can be written as UTF-8; a lone half keeps the answer as text.
              if (i + 7 >= n || in_[i + 6] != '\\' || in_[i + 7] != 'u') return false;
              const int low = hex4(i + 8);
              if (low < 0xDC00 || low > 0xDFFF) return false;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
              used = 12;
              ++units;
            }
            json::put_utf8(scratch_, cp);
            break;
          }
          default:
            return false;
        }
        ++units;
        i += used;
        run = i;
        continue;
      }
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++i;
        ++units;
        continue;
      }
      const size_t len = json::utf8_sequence_length(in_, i);
      if (!len) return false;
      units += len == 4 ? 2 : 1;
      i += len;
    }
    if (escaped) {
      scratch_.append(in_.data() + run, i - run);
      text_ = scratch_;
    } else {
      text_ = in_.substr(i_ + 1, i - i_ - 1);
    }
    i_ = i + 1;
    return true;
  }
  int hex4(size_t from) const {
    if (from + 4 > in_.size()) return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int d = hex_digit(in_[from + k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  void append_text(std::string_view bytes, size_t units) {
    (units <= kShortUnits ? out_.short_text : out_.long_text).append(bytes);
  }

  // Writes a string as kept whatever its length; gives its kept number.
  uint32_t keep_string(std::string_view bytes, size_t units) {
    const auto id = static_cast<uint32_t>(kept_.size());
    kept_.emplace_back();  // only short kept strings are compared again
    tape() += 'S';
    put_count(tape(), units);
    append_text(bytes, units);
    return id;
  }

  // Writes a string's token and characters; gives its kept number, or kNone.
  uint32_t emit_string(std::string_view bytes, size_t units) {
    if (bytes.size() <= kKeptBytes) {
      const uint32_t hash = short_hash(bytes);
      KeptSlot& slot = kept_slots_[hash & (kKeptSlots - 1)];
      if (slot.id != kNone && slot.hash == hash && kept_[slot.id] == bytes) {
        tape() += 'r';
        put_count(tape(), slot.id);
        return slot.id;
      }
      if (slot.id == kNone) {
        slot = {hash, static_cast<uint32_t>(kept_.size())};
        kept_.emplace_back(bytes);
        tape() += 'S';
        put_count(tape(), units);
        append_text(bytes, units);
        return slot.id;
      }
    }
    tape() += 's';
    put_count(tape(), units);
    append_text(bytes, units);
    return kNone;
  }

  // An object's key: objects of one kind repeat their keys in order, so the key at each position is
  // first compared with the last one written there.
  bool key(size_t position, uint32_t& id) {
    const size_t begin = i_ + 1;
    if (position < kShapeKeys) {
      const CachedKey& cached = key_cache_[position];
      const size_t after = begin + cached.raw.size();
      if (cached.id != kNone && after < in_.size() && in_[after] == '"' &&
          in_.compare(begin, cached.raw.size(), cached.raw) == 0) {
        i_ = after + 1;
        tape() += 'r';
        put_count(tape(), cached.id);
        id = cached.id;
        return true;
      }
    }
    size_t units = 0;
    if (!string(units)) return false;
    id = emit_string(text_, units);
    // A complete key never ends in an escaping backslash, so its raw text followed by a quote is
    // always that same key.
    if (position < kShapeKeys && id != kNone) key_cache_[position] = {in_.substr(begin, i_ - 1 - begin), id};
    return true;
  }

  // Writes the count reserved as one character at `at`; a larger count is inserted. Gives how many
  // characters were inserted.
  size_t finish_count(size_t at, size_t count) {
    if (count < 32) {
      tape()[at] = static_cast<char>(0x20 + count);
      return 0;
    }
    std::string digits;
    put_count(digits, count);
    tape().replace(at, 1, digits);
    return digits.size() - 1;
  }

  bool array(int depth) {
    ++i_;
    tape() += 'a';
    const size_t count_at = tape().size();
    tape() += ' ';
    size_t count = 0;
    skip_space();
    if (at(']')) {
      ++i_;
    } else {
      for (;;) {
        if (!value(depth + 1)) return false;
        ++count;
        skip_space();
        if (at(',')) {
          ++i_;
          skip_space();
          continue;
        }
        if (!at(']')) return false;
        ++i_;
        break;
      }
    }
    finish_count(count_at, count);
    return true;
  }

  bool object(int depth) {
    ++i_;
    const size_t start = tape().size();
    tape() += 'o';
    const size_t count_at = tape().size();
    tape() += ' ';
    std::vector<Member>& members = members_[depth];
    std::vector<uint32_t>& keys = keys_[depth];
    members.clear();
    keys.clear();
    bool all_kept = true;
    skip_space();
    if (at('}')) {
      ++i_;
    } else {
      for (;;) {
        if (!at('"')) return false;
        uint32_t id = kNone;
        if (!key(members.size(), id)) return false;
        all_kept = all_kept && id != kNone;
        keys.push_back(id);
        skip_space();
        if (!at(':')) return false;
        ++i_;
        skip_space();
        Member m{tape().size(), 0};
        if (!value(depth + 1)) return false;
        m.end = tape().size();
        members.push_back(m);
        skip_space();
        if (at(',')) {
          ++i_;
          skip_space();
          continue;
        }
        if (!at('}')) return false;
        ++i_;
        break;
      }
    }
    if (const size_t shift = finish_count(count_at, members.size())) {
      for (Member& m : members) {
        m.value += shift;
        m.end += shift;
      }
    }
    if (!all_kept || members.empty() || members.size() > kShapeKeys) return true;
    uint32_t shape = kNone;
    if (keys == last_shape_keys_) {
      shape = last_shape_;
    } else if (const auto found = shapes_.find(keys); found != shapes_.end()) {
      shape = found->second;
      last_shape_keys_ = keys;
      last_shape_ = shape;
    } else if (shapes_.size() < kShapeLimit) {
      const auto id = static_cast<uint32_t>(shapes_.size());
      shapes_.emplace(keys, id);
      tape()[start] = 'T';
      return true;
    } else {
      return true;
    }
    // Its keys were all written before as kept strings, so dropping their tokens loses nothing the
    // decoder counts; the values move left, over the keys.
    std::string head = "O";
    put_count(head, shape);
    std::string& t = tape();
    size_t w = start;
    std::memcpy(&t[w], head.data(), head.size());
    w += head.size();
    for (const Member& m : members) {
      std::memmove(&t[w], &t[m.value], m.end - m.value);
      w += m.end - m.value;
    }
    t.resize(w);
    return true;
  }

  std::string_view in_;
  size_t i_ = 0;
  PackedAnswer out_;
  std::string scratch_;
  std::string_view text_;
  std::vector<std::string> kept_;  // by number
  bool shared_form_ = false;
  std::vector<uint32_t> shared_;  // kept number of each repeated text of the shared form
  struct KeptSlot {
    uint32_t hash;
    uint32_t id;
  };
  std::vector<KeptSlot> kept_slots_ = std::vector<KeptSlot>(kKeptSlots, KeptSlot{0, kNone});
  std::unordered_map<std::vector<uint32_t>, uint32_t, ShapeHash> shapes_;
  std::vector<uint32_t> last_shape_keys_;
  uint32_t last_shape_ = kNone;
  CachedKey key_cache_[kShapeKeys];
  std::vector<std::vector<Member>> members_;  // per depth, reused
  std::vector<std::vector<uint32_t>> keys_;
};

}  // namespace

std::optional<PackedAnswer> pack_answer(std::string_view json) {
  try {
    return Packer(json).run();
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // no room for the packed form: the answer goes as text
  }
}

// The page's decoder of the tape above. Each key position has its own property store, so objects of
// one kind keep one store per key; "__proto__" becomes an own property as in JSON.parse.
const char* const kUnpackScript = R"JS(const unpackAnswer = (tape, shortText, longText) => {
    let t = 0, ps = 0, pl = 0;
    const kept = [], shapes = [];
    const bad = () => { throw new Error("packed answer"); };
    const count = () => {
      let v = 0, c = tape.charCodeAt(t++);
      while (c >= 0x40 && c < 0x60) { v = v * 32 + (c - 0x40); c = tape.charCodeAt(t++); }
      if (!(c >= 0x20 && c < 0x40)) bad();
      return v * 32 + (c - 0x20);
    };
    const text = (n) => {
      if (n <= 64) { if (ps + n > shortText.length) bad(); return shortText.substring(ps, ps += n); }
      if (pl + n > longText.length) bad();
      return longText.substring(pl, pl += n);
    };
    const put = (o, m, k, v) => {
      if (k === "__proto__") {
        Object.defineProperty(o, k, { value: v, writable: true, enumerable: true, configurable: true });
        return;
      }
      switch (m) {
        case 0: o[k] = v; break;
        case 1: o[k] = v; break;
        case 2: o[k] = v; break;
        case 3: o[k] = v; break;
        case 4: o[k] = v; break;
        case 5: o[k] = v; break;
        case 6: o[k] = v; break;
        case 7: o[k] = v; break;
        default: o[k] = v;
      }
    };
    const value = () => {
      const tag = tape.charCodeAt(t++);
      switch (tag) {
        case 0x7a: return null;
        case 0x74: return true;
        case 0x66: return false;
        case 0x6e: return +text(count());
        case 0x73: return text(count());
        case 0x53: { const s = text(count()); kept.push(s); return s; }
        case 0x72: { const i = count(); if (i >= kept.length) bad(); return kept[i]; }
        case 0x61: {
          const n = count();
          if (n < 65536) {
            const a = new Array(n);
            for (let i = 0; i < n; i++) a[i] = value();
            return a;
          }
          const a = [];
          for (let i = 0; i < n; i++) a.push(value());
          return a;
        }
        case 0x6f: case 0x54: {
          const n = count(), o = {}, keys = [];
          for (let m = 0; m < n; m++) {
            const k = value();
            if (typeof k !== "string") bad();
            put(o, m, k, value());
            keys.push(k);
          }
          if (tag === 0x54) shapes.push(keys);
          return o;
        }
        case 0x4f: {
          const keys = shapes[count()];
          if (!keys) bad();
          const o = {};
          for (let m = 0; m < keys.length; m++) put(o, m, keys[m], value());
          return o;
        }
        default: bad();
      }
    };
    const result = value();
    if (t !== tape.length || ps !== shortText.length || pl !== longText.length) bad();
    return result;
  };)JS";

}  // namespace qd::platform::gtk
