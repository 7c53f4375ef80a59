/*
 * Serves the page's origin on a custom scheme, answering one request at a time from two sources:
 * one-time byte-list answers and the embedded assets. serve rejects foreign addresses, hands a
 * byte ticket to take_byte_answer, and otherwise unpacks the matching asset. finish_with keeps
 * each body alive through a shared pointer until WebKit has read it, and adds the policy headers.
 */
#include <libsoup/soup.h>

#include "platform/gtk/internal.h"
#include "platform/gtk/policy.h"

namespace qd::platform::gtk {
namespace {

void finish_error(WebKitURISchemeRequest* request, const std::string& message) {
  // Every failure is reported as not-found; only the message differs.
  GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, e);
  g_error_free(e);
}

// Answers a request with a body held by `owner` (kept alive until the view has read it).
void finish_with(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> owner,
                 const std::string& type) {
  // A heap copy of the shared pointer belongs to the GBytes, and its free function drops that copy
  // once the stream has been read, so the body lives exactly as long as the view needs it.
  auto* held = new std::shared_ptr<const std::string>(std::move(owner));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*held)->data(), (*held)->size(),
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, held);
  const auto size = static_cast<gint64>((*held)->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request holds its own references, so ours can go once it is finished.
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Requests for any other origin are refused before any path is read.
  if (!uri || !is_own_origin(uri)) {
    finish_error(request, "unknown address");
    return;
  }
  const std::string path = origin_path(uri);
  // A byte-list answer, fetched once by the ticket that only our bridge script was given.
  if (path.compare(0, kByteAnswerPath.size(), kByteAnswerPath) == 0) {
    // take_byte_answer removes the entry, so a second fetch of the same ticket gets an error.
    auto bytes = take_byte_answer(*app, path.substr(kByteAnswerPath.size()));
    if (!bytes)
      finish_error(request, "unknown address");
    else
      finish_with(request, std::move(bytes), "application/octet-stream");
    return;
  }
  const AssetEntry* entry = find_asset(app->assets, path);
  if (!entry) {
    // A missing asset, of any kind, gets this error.
    finish_error(request, "no start page");
    return;
  }
  // Unpacked per request: only what the page asks for is ever held unpacked.
  auto body = unpack_asset(*entry);
  if (!body) {
    finish_error(request, body.error());
    return;
  }
  finish_with(request, std::make_shared<const std::string>(std::move(*body)),
              std::string(content_type_for(entry->key)));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, App::Impl& app) {
  const std::string scheme(kScheme);
  // The App::Impl pointer is registered without a destroy function, so the app must outlive the
  // web context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page needs a secure context for the clipboard and workers.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Marking the scheme CORS-enabled lets the page's fetches to its own scheme pass, together with
  // the Allow-Origin header on each response.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qd::platform::gtk
