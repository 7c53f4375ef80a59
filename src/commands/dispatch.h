// The command table and its dispatcher: the one way the page reaches the back end.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "comparison/app_state.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace qd::commands {

// The reads waiting for their jobs that a cancel answers at once (dispatch.cpp).
class WaitingReads;
std::shared_ptr<WaitingReads> make_waiting_reads();

// What a command reaches of the application: the managed state, the resource directory (the folder
// that holds "examples"), and the runtime that runs blocking commands.
struct App {
  comparison::AppState& state;
  std::function<Result<std::filesystem::path>()> resource_dir;
  platform::TaskRuntime& runtime;
  std::shared_ptr<WaitingReads> waiting = make_waiting_reads();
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
  // Set by a host that makes an answer ready on the answering thread (packs it for the page) before
  // giving it: this makes the answer ready, and calling what it returns gives it, which cannot fail.
  // A command that changes the state makes its answer ready before the change, so that no failure to
  // answer comes after it. A ready answer that is not given leaves the call to `reply`.
  std::function<std::function<void()>(bool ok, std::string payload)> ready;
  // Set by a host whose page takes read_table's table in columns (table_io::read_table_columns): the
  // command then answers that form, the texts of json::framed_parts, through this instead of its JSON
  // through `reply`; its failures still go through `reply`. Exactly one of the two is called.
  std::function<void(std::string framed)> reply_columns;
};

// Returns true when the name is a command (the call is then answered by it), false otherwise: the
// host then answers with `not_found_message`.
bool dispatch_command(App& app, Call& call);

std::string not_found_message(const std::string& name);

// The program is ending: the commands still running are told to stop, and waited for until `deadline`.
// Answers whether they all ended; a read that a file system never answers may not, and is not waited for.
bool stop_commands(App& app, std::chrono::steady_clock::time_point deadline);

}  // namespace qd::commands
