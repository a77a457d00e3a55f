/*
 * Answers the web view's requests for the program's own scheme from the application's assets.
 * Registration ties the scheme to a handler, which looks up the path, wraps the body in a memory
 * stream and finishes the request before returning.
 */
#include "shell/page_scheme_gtk.h"

#include <cstdint>
#include <vector>

#include "assets/serve_asset.h"
#include "shell/application.h"
#include "shell/gobject_ptr_gtk.h"

namespace mavlin::shell {
namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto response = assets::serve_asset(*app->context().assets, path ? path : "/");

  // Taken before the move below, which empties response.body.
  const auto size = response.body.size();
  // The body moves to the heap because WebKit may still read the stream after this function
  // returns; the free function deletes the vector when the last reference to the bytes goes.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), size, [](gpointer owned) {
    delete static_cast<std::vector<std::uint8_t>*>(owned);
  }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

bool is_own_page(std::string_view uri) { return uri.starts_with(kPageOrigin); }

void register_page_scheme(WebKitWebContext* web_context, Application& app) {
  // `app` is passed as a bare pointer without a destroy callback, so it must outlive every
  // request.
  webkit_web_context_register_uri_scheme(web_context, kPageScheme, serve_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace mavlin::shell
