#include "commands/args.h"

namespace qd::commands {

// Parses the argument text once at construction, or only marks a bytes payload. lookup then finds
// one key's raw JSON text for the required and optional templates. When the call cannot supply a
// value, lookup returns an error message naming the key and the command.
ArgReader::ArgReader(std::string command, std::string args_text, bool bytes_payload)
    : command_(std::move(command)),
      args_(bytes_payload ? json::Args{} : json::parse_args(std::move(args_text))) {
  // A bytes payload is never parsed; lookup tests bytes_payload before valid_object, so such calls
  // report the payload error.
  args_.bytes_payload = bytes_payload;
  if (bytes_payload) args_.valid_object = true;
}

std::string ArgReader::wrap(std::string_view key, const std::string& reading_error) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reading_error;
}

// Returns an error message, or nullopt with *raw set to the value text, or left empty for an
// absent optional key.
std::optional<std::string> ArgReader::lookup(std::string_view key, std::string_view* raw,
                                             bool required) const {
  *raw = {};
  if (args_.bytes_payload) {
    return wrap(key, "command " + command_ + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  }
  if (!args_.valid_object) return wrap(key, args_.parse_error);
  const std::string_view* found = nullptr;
  // Scans every member instead of stopping at the first match, so a repeated key is caught.
  for (const auto& [k, v] : args_.members) {
    if (k != key) continue;
    // The raw text keeps repeated keys; one that the command reads is refused rather than guessed.
    if (found) return wrap(key, json::duplicate_field(key));
    found = &v;
  }
  if (!found) {
    if (required) return wrap(key, "command " + command_ + " missing required key " + std::string(key));
    return std::nullopt;
  }
  *raw = *found;
  return std::nullopt;
}

}  // namespace qd::commands
