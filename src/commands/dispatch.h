// The command table and its dispatcher: the one way the page reaches the back end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "comparison/app_state.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace qd::commands {

// What a command reaches of the application: the managed state, the resource directory (the folder
// that holds "examples"), and the runtime that runs blocking commands.
struct App {
  comparison::AppState& state;
  std::function<Result<std::filesystem::path>()> resource_dir;
  platform::TaskRuntime& runtime;
};

// One call as the host delivers it. `reply` is called exactly once: ok=true with the result's JSON text,
// or ok=false with the error message. For blocking commands it is called on a runtime thread; the host
// moves it to its own thread if it needs to.
struct Call {
  std::string name;
  std::string args;            // JSON text of the argument object ("" = no arguments)
  bool bytes_payload = false;  // the body was raw bytes instead of a JSON object
  std::function<void(bool ok, std::string payload)> reply;
  // Set by a host that can hand binary data to the page: a command whose result is a byte list then
  // answers its bytes through this instead of their JSON array through `reply`; its failures still
  // go through `reply`. Exactly one of the two is called.
  std::function<void(std::string bytes)> reply_bytes;
};

// Returns true when the name is a command (the call is then answered by it), false otherwise: the
// host then answers with `not_found_message`.
bool dispatch_command(App& app, Call& call);

std::string not_found_message(const std::string& name);

}  // namespace qd::commands
