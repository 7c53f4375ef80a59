/*
 * Connects the page to the back end through a script message handler with replies. install_bridge
 * injects a top-frame script that posts {token, kind, name, args} and decodes each reply; the
 * token, decoder, byte-answer path and optional dialog overrides are filled into it. on_message
 * checks origin and token, then routes "invoke" to the app's invoke handler and "request" to
 * handle_request. Each call's Replies callbacks share one once_flag, so the first used answers and
 * the rest do nothing. Answers are built on the calling thread and delivered on the main thread;
 * byte answers wait under a ticket the page fetches.
 */
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gtk/answer_pack.h"
#include "platform/gtk/internal.h"
#include "platform/gtk/policy.h"
#include "records/json_writer.h"

namespace qd::platform::gtk {
namespace {

// Must match the handler name the script reads from messageHandlers and the detail of the signal
// connected in install_bridge.
constexpr const char* kHandler = "quandrel";

// Injected at document start in our main frame only. The token ties every message to this script.
constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || !window.webkit || !window.webkit.messageHandlers) return;
  // Bound now: a later change to the handler object cannot see the token.
  const channel = window.webkit.messageHandlers.quandrel;
  const post = channel.postMessage.bind(channel);
  const token = "@TOKEN@";
  @UNPACK@
  // Bound now, like `post`: a byte-list answer is fetched from our own scheme by its ticket.
  const fetchOwn = window.fetch.bind(window);
  const bufferOf = Response.prototype.arrayBuffer;
  const bytesOf = (ticket) =>
    fetchOwn("@BYTES@" + ticket, { cache: "no-store" })
      .then((response) => {
        if (!response.ok) throw "宿主应答无效";
        return bufferOf.call(response);
      })
      .then((buffer) => new Uint8Array(buffer), () => {
        throw "宿主应答无效";
      });
  const answer = (reply) => {
    // A table in columns, for a caller that asked for that form: its four texts, as they came.
    if (reply && typeof reply === "object" && !Array.isArray(reply)) {
      const parts = reply.tableColumns;
      if (!Array.isArray(parts) || parts.length !== 4 || parts.some((p) => typeof p !== "string")) throw "宿主应答无效";
      return { tableColumns: parts };
    }
    // A large answer comes packed: [tape, short texts, long texts].
    if (Array.isArray(reply)) {
      if (reply.length !== 3 || typeof reply[0] !== "string" || typeof reply[1] !== "string" ||
          typeof reply[2] !== "string") throw "宿主应答无效";
      try {
        return unpackAnswer(reply[0], reply[1], reply[2]);
      } catch (error) {
        throw "宿主应答无效";
      }
    }
    if (typeof reply !== "string" || reply.length === 0) throw "宿主应答无效";
    if (reply[0] === "1") return reply.length > 1 ? JSON.parse(reply.slice(1)) : null;
    if (reply[0] === "2") return bytesOf(reply.slice(1));
    throw reply.slice(1);
  };
  const fail = (error) => {
    throw error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
  };
  const send = (kind, name, args) =>
    post({ token, kind, name: String(name), args }).then(answer, fail);
  const host = {
    invoke(command, args, form) {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return send("invoke", command, { bytes: true });
      let text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(String(error && error.message !== undefined ? error.message : error));
      }
      const call = { text: text === undefined ? "{}" : text };
      // The one other form a caller may take an answer in: a table in columns.
      if (form === "columns") call.form = "columns";
      return send("invoke", command, call);
    },
    request(facility, args) {
      let plain;
      try {
        plain = JSON.parse(JSON.stringify(args === undefined || args === null ? {} : args));
      } catch (error) {
        return Promise.reject(String(error && error.message !== undefined ? error.message : error));
      }
      return send("request", facility, plain);
    },
    emit(event, payload) {},
  };
  Object.defineProperty(window, "__QUANDREL_DESKTOP__", { value: true });
  Object.defineProperty(window, "__QUANDREL_HOST__", { value: host });
  @DIALOGS@
})();)JS";

// The page's alert answers at once; its confirm becomes a promise of the native box's answer.
constexpr const char* kDialogOverrides = R"JS(window.alert = (message) => {
    host.request("dialog.message", { message: String(message === undefined ? "" : message) }).catch(() => {});
  };
  window.confirm = (message) =>
    host.request("dialog.message", {
      message: String(message === undefined ? "" : message), okLabel: "确定", cancelLabel: "取消",
    }).then((label) => label === "确定", () => false);)JS";

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains the placeholder is
  // not expanded again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// An answer on its way to the page: "1" and the JSON text, "0" and the message, "2" and the ticket
// of a byte list, the packed form, or a table in columns (the texts of json::framed_parts).
struct Answer {
  // Starts with the marker the script's answer function reads: "1" is parsed as JSON, "2" fetches
  // bytes by ticket, and anything else is thrown as a message.
  std::string text;
  // When set, it is sent instead of text.
  std::optional<PackedAnswer> packed;
  // When set, it takes precedence over packed and text; its parts reach the page as slices of this
  // one buffer.
  std::shared_ptr<const std::string> columns;
};

// How long a byte-list answer waits for the page to fetch it: the page asks at once, so one that is
// not fetched by then never will be (its page has gone).
constexpr guint kByteAnswerSeconds = 120;

struct WaitingBytes {
  // Owned by the timeout source and deleted by its destroy notify.
  App::Impl* app;
  std::string ticket;
};

// Keeps the bytes under a fresh ticket on the main thread; the answer the page gets is the ticket.
Answer keep_byte_answer(App::Impl& app, std::string&& bytes) {
  std::string ticket = random_token();
  // Stored behind a shared pointer so take_byte_answer can hand the bytes out without copying
  // them.
  app.byte_answers[ticket] = std::make_shared<const std::string>(std::move(bytes));
  // After 120 seconds the entry is erased whether or not it was fetched. If it was already taken,
  // the erase finds nothing.
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kByteAnswerSeconds,
      [](gpointer data) {
        auto* w = static_cast<WaitingBytes*>(data);
        w->app->byte_answers.erase(w->ticket);
        return G_SOURCE_REMOVE;
      },
      new WaitingBytes{&app, ticket}, [](gpointer data) { delete static_cast<WaitingBytes*>(data); });
  Answer a;
  a.text = "2" + ticket;
  return a;
}

// Builds the answer on the replying thread, so a large one is packed on a worker, not the main loop.
Answer make_answer(bool ok, std::string payload) {
  Answer a;
  // The shared form is tested only on success, so failure messages are never packed.
  const bool shared = ok && json::is_shared_form(payload);
  // A 100 KiB success is packed; a 10 KiB success goes as "1" plus its JSON unless it is in the
  // shared form.
  if (ok && (payload.size() >= kPackMinimum || shared)) {
    a.packed = pack_answer(payload);
    if (a.packed) return a;
    // The shared form is no JSON text for the page: without its packed form there is no answer.
    if (shared) {
      // The call then fails with this message instead of sending text the page could not read.
      ok = false;
      payload = "内存不足，无法把结果交给页面";
    }
  }
  // Example: a failure "x" becomes "0x", which the script throws as "x"; a success "null" becomes
  // "1null", which it parses to null.
  payload.insert(payload.begin(), ok ? '1' : '0');
  a.text = std::move(payload);
  return a;
}

// A script string of a piece of a text that the string keeps alive, without copying it.
JSCValue* slice_value(JSCContext* context, const std::shared_ptr<const std::string>& text,
                      std::string_view piece) {
  // The GBytes points into the shared text and holds its own shared_ptr, so the text lives until
  // the last script string made from it is freed.
  auto* held = new std::shared_ptr<const std::string>(text);
  GBytes* bytes = g_bytes_new_with_free_func(
      piece.data(), piece.size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, held);
  JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return v;
}

JSCValue* string_value(JSCContext* context, std::string&& text) {
  // Moves the text to the heap so the GBytes can point at it until the script engine lets go; the
  // characters are not copied here.
  auto* held = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return v;
}

// One reply to the page: answered exactly once, on the main thread.
class PendingReply {
 public:
  // Takes references to the reply and the context so both outlive the message handler, since the
  // answer may arrive much later.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // Reached with a reply only when answer never ran.
    if (reply_) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  void answer(Answer&& a) {
    // Any later call does nothing, because the first call clears reply_.
    if (!reply_) return;
    JSCValue* v = nullptr;
    if (a.columns) {
      GPtrArray* parts = g_ptr_array_new_with_free_func(g_object_unref);
      // Dereferenced without a check: r.columns sets columns only after parts_of has accepted the
      // text.
      const auto pieces = json::parts_of(*a.columns);
      for (std::string_view part : *pieces) g_ptr_array_add(parts, slice_value(context_, a.columns, part));
      JSCValue* list = jsc_value_new_array_from_garray(context_, parts);
      g_ptr_array_unref(parts);
      v = jsc_value_new_object(context_, nullptr, nullptr);
      jsc_value_object_set_property(v, "tableColumns", list);
      g_object_unref(list);
    } else if (a.packed) {
      GPtrArray* parts = g_ptr_array_new_with_free_func(g_object_unref);
      // The order tape, short texts, long texts matches the script's call unpackAnswer(reply[0],
      // reply[1], reply[2]).
      g_ptr_array_add(parts, string_value(context_, std::move(a.packed->tape)));
      g_ptr_array_add(parts, string_value(context_, std::move(a.packed->short_text)));
      g_ptr_array_add(parts, string_value(context_, std::move(a.packed->long_text)));
      v = jsc_value_new_array_from_garray(context_, parts);
      g_ptr_array_unref(parts);
    } else {
      v = string_value(context_, std::move(a.text));
    }
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The ways of answering one call, callable from any thread and together at most once; the answer
// itself is given on the main thread. `ready` makes an answer ready (packed, its hand-over to the main
// thread made) and gives back what gives it, which cannot fail.
struct Replies {
  // Answers with success and JSON text, or failure and a message.
  std::function<void(bool, std::string)> reply;
  // Answers with raw bytes, which the page fetches by ticket.
  std::function<void(std::string)> bytes;
  // Builds the answer now and returns a closure that only hands it to the main loop.
  std::function<std::function<void()>(bool, std::string)> ready;
  // Answers with a framed table text, which must split into its parts.
  std::function<void(std::string)> columns;
};

Replies reply_anywhere(App::Impl& app, std::shared_ptr<PendingReply> pending) {
  // One flag shared by all four callbacks, so the first of them to answer wins.
  auto once = std::make_shared<std::once_flag>();
  Replies r;
  r.reply = [pending, once](bool ok, std::string payload) {
    std::call_once(*once, [&] {
      // make_answer runs on the calling thread inside call_once, so a large answer is packed on
      // the caller's thread, not the main loop.
      auto ready = std::make_shared<Answer>(make_answer(ok, std::move(payload)));
      run_on_main([pending, ready] { pending->answer(std::move(*ready)); });
    });
  };
  r.ready = [pending, once](bool ok, std::string payload) -> std::function<void()> {
    // Packing runs when ready is called, outside the once flag. Only the returned closure takes
    // the flag, so an answer made ready can lose to another reply and is then dropped.
    auto ready = std::make_shared<Answer>(make_answer(ok, std::move(payload)));
    // The queued call is made now; giving the answer only hands it to the main loop.
    auto queued = std::make_shared<std::unique_ptr<std::function<void()>>>(
        std::make_unique<std::function<void()>>([pending, ready] { pending->answer(std::move(*ready)); }));
    return [once, queued] { std::call_once(*once, [&] { run_queued_on_main(std::move(*queued)); }); };
  };
  r.columns = [pending, once](std::string framed) {
    std::call_once(*once, [&] {
      auto ready = std::make_shared<Answer>();
      // A framed text that does not split into parts becomes a failure answer.
      if (json::parts_of(framed)) {
        ready->columns = std::make_shared<const std::string>(std::move(framed));
      } else {
        ready->text = "0宿主应答无效";
      }
      run_on_main([pending, ready] { pending->answer(std::move(*ready)); });
    });
  };
  r.bytes = [&app, pending, once](std::string data) {
    std::call_once(*once, [&] {
      auto held = std::make_shared<std::string>(std::move(data));
      // The ticket is stored from the main thread, the same thread on which the expiry timer
      // erases it.
      run_on_main([&app, pending, held] { pending->answer(keep_byte_answer(app, std::move(*held))); });
    });
  };
  return r;
}

void handle_request(App::Impl& app, const std::string& facility, JSCValue* args, FacilityReply reply) {
  MainWindow* window = app.window.get();
  // An unknown facility, or a missing window, is refused before anything else.
  if (!facility_allowed(facility) || !window) {
    reply(false, refused_message(facility));
    return;
  }
  if (facility == "event.listen") {
    const auto event = string_member(args, "event");
    if (!event || !event_allowed(*event)) {
      reply(false, refused_message(facility + " " + event.value_or("")));
      return;
    }
    // The answer is the listener id as a JSON number.
    reply(true, std::to_string(window->listen(*event)));
  } else if (facility == "event.unlisten") {
    const auto id = number_member(args, "id");
    // A missing or non-numeric id is ignored, and the answer is still null.
    if (id) window->unlisten(static_cast<int>(*id));
    reply(true, "null");
  } else if (facility == "window.destroy") {
    // The success answer is given before the destroy is handed to the main loop.
    reply(true, "null");
    run_on_main([&app] {
      if (app.window) app.window->destroy();
    });
  } else if (!app.dialogs) {
    reply(false, refused_message(facility));
  } else if (facility == "dialog.open") {
    open_file_dialog(*window, args, std::move(reply));
  } else if (facility == "dialog.save") {
    save_file_dialog(*window, args, std::move(reply));
  } else if (facility == "dialog.message") {
    message_dialog(*window, args, std::move(reply));
  } else {
    reply(false, refused_message(facility));
  }
}

// Returning TRUE tells WebKit that this handler takes charge of the reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& app = *static_cast<App::Impl*>(data);
  // Made before any check, so every path below answers exactly once.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  auto replies = reply_anywhere(app, pending);
  const auto& answer = replies.reply;

  // Only the script we injected in our own main frame knows the token; the view must be on our origin.
  const char* uri = app.window ? webkit_web_view_get_uri(app.window->view()) : nullptr;
  const auto token = string_member(message, "token");
  if (!uri || !is_own_origin(uri) || !token || *token != app.token) {
    answer(false, "调用来源不受信任");
    return TRUE;
  }
  const auto kind = string_member(message, "kind");
  const auto name = string_member(message, "name");
  // This reference is released on every path below.
  JSCValue* args = jsc_value_is_object(message) ? jsc_value_object_get_property(message, "args") : nullptr;
  if (!kind || !name || !args) {
    if (args) g_object_unref(args);
    answer(false, "调用格式无效");
    return TRUE;
  }
  if (*kind == "invoke") {
    HostCall call;
    call.name = *name;
    call.bytes_payload = bool_member(args, "bytes").value_or(false);
    // A missing text becomes an empty string, which the handler receives as is.
    call.args = string_member(args, "text").value_or("");
    call.reply = answer;
    call.reply_bytes = replies.bytes;
    call.ready = replies.ready;
    // reply_columns is set only when the page asked for columns, so the handler has no way to
    // answer in columns otherwise.
    if (string_member(args, "form").value_or("") == "columns") call.reply_columns = replies.columns;
    if (app.invoke) {
      App handle(app);
      app.invoke(handle, std::move(call));
    } else {
      answer(false, "Command " + *name + " not found");
    }
  } else if (*kind == "request") {
    handle_request(app, *name, args, answer);
  } else {
    answer(false, "调用格式无效");
  }
  g_object_unref(args);
  return TRUE;
}

}  // namespace

// Gives the text only for a string property; a non-object, a missing property or any other type
// gives nothing. The UTF-8 bytes are copied with their length, so embedded NULs are kept.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return std::nullopt;
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out = std::string(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v) g_object_unref(v);
  return out;
}

std::optional<bool> bool_member(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return std::nullopt;
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<bool> out;
  if (v && jsc_value_is_boolean(v)) out = jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return out;
}

// Any script number is returned as a double; callers convert it.
std::optional<double> number_member(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return std::nullopt;
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<double> out;
  if (v && jsc_value_is_number(v)) out = jsc_value_to_double(v);
  if (v) g_object_unref(v);
  return out;
}

// One-time use: the ticket is removed, so a second fetch gets null.
std::shared_ptr<const std::string> take_byte_answer(App::Impl& app, const std::string& ticket) {
  auto it = app.byte_answers.find(ticket);
  if (it == app.byte_answers.end()) return nullptr;
  auto bytes = std::move(it->second);
  app.byte_answers.erase(it);
  return bytes;
}

void install_bridge(WebKitUserContentManager* manager, App::Impl& app) {
  // The token is written into the script text itself. The script is injected at document start,
  // before the page's own scripts run.
  std::string source = replace_all(kBridgeScript, "@TOKEN@", app.token);
  source = replace_all(source, "@UNPACK@", kUnpackScript);
  source = replace_all(source, "@BYTES@", std::string(kByteAnswerPath));
  source = replace_all(source, "@DIALOGS@", app.dialogs ? kDialogOverrides : "");
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-with-reply-received::quandrel", G_CALLBACK(on_message), &app);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler, nullptr);
}

}  // namespace qd::platform::gtk
