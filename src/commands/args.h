// Extraction of one command's arguments from the call's argument object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/json_reader.h"

namespace qd::commands {

class ArgReader {
 public:
  ArgReader(std::string command, std::string args_text, bool bytes_payload);

  // A required argument: a missing key, a repeated key or a value the reader refuses fails with the
  // dispatcher's message naming the key and the command.
  template <class R>
  auto required(std::string_view key, R&& reader) -> decltype(reader(std::declval<json::Cursor&>())) {
    std::string_view raw;
    if (auto e = lookup(key, &raw, true)) return err(std::move(*e));
    json::Cursor c(raw);
    auto v = reader(c);
    if (!v.ok()) return err(wrap(key, v.error()));
    return v;
  }

  // An optional argument: a missing key or null is none.
  template <class R>
  auto optional(std::string_view key, R&& reader)
      -> Result<std::optional<std::decay_t<decltype(*reader(std::declval<json::Cursor&>()))>>> {
    using T = std::decay_t<decltype(*reader(std::declval<json::Cursor&>()))>;
    std::string_view raw;
    if (auto e = lookup(key, &raw, false)) return err(std::move(*e));
    if (raw.empty()) return std::optional<T>();
    json::Cursor c(raw);
    if (c.peek() == json::Type::Null) return std::optional<T>();
    auto v = reader(c);
    if (!v.ok()) return err(wrap(key, v.error()));
    return std::optional<T>(std::move(*v));
  }

  std::string wrap(std::string_view key, const std::string& reading_error) const;

 private:
  // Finds the raw value of `key`; an empty span means absent (only for optional lookups).
  std::optional<std::string> lookup(std::string_view key, std::string_view* raw, bool required) const;

  std::string command_;
  json::Args args_;
};

}  // namespace qd::commands
