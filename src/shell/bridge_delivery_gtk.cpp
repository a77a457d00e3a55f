#include "shell/bridge_delivery_gtk.h"

#include <functional>
#include <memory>
#include <string>

#include "shell/application.h"
#include "shell/gobject_ptr_gtk.h"
#include "shell/page_scheme_gtk.h"

namespace mavlin::shell {
namespace {

constexpr const char* kMessageHandler = "mavlin";

// Holds the page's pending promise until the command answers.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)) {}

  void answer(const std::string& reply_json) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), reply_json.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
  };

  GObjectPtr<JSCContext> context_;
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<WindowContext*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto deliver = [pending](std::string reply_json) { pending->answer(reply_json); };

  PageInfo page;
  page.window_label = window->settings.label;
  page.webview_label = window->settings.label;
  const char* uri = webkit_web_view_get_uri(window->view);
  page.is_local = uri && is_own_page(uri);

  if (!jsc_value_is_string(value)) {
    window->app->handle_message("", page, std::move(deliver));  // answered as malformed
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  window->app->handle_message(text ? text : "", page, std::move(deliver));
  g_free(text);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<WindowContext*>(data);
  window->app->page_changed([view](const std::string& batch, std::function<void()> done) {
    // One function body for every delivery, the batch passed as its argument: the page
    // compiles it once, where a script of its own per delivery would be a new program each
    // time. The page answers a promise that settles at its next frame; WebKit calls back once
    // it has (or the page could not run the body), on this thread.
    static constexpr const char* kDeliver =
        "return window.__mavlin_ipc ? window.__mavlin_ipc.deliver(JSON.parse(batch)) : null;";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
    // Ours until the call has it: whether WebKit sinks a floating reference or not, nothing
    // of a delivery stays behind.
    GVariantPtr argument_dict(g_variant_ref_sink(g_variant_dict_end(&arguments)));
    webkit_web_view_call_async_javascript_function(
        view, kDeliver, -1, argument_dict.get(), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
          {  // the answer itself is of no use, only that it came
            GObjectPtr<JSCValue> value(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
          }
          (*finished)();
        },
        new std::function<void()>(std::move(done)));
  });
}

}  // namespace

Result<void> connect_bridge(WebKitUserContentManager* content, WindowContext* window) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr))
    return fail("cannot register the command bridge's message handler");
  g_signal_connect(content, "script-message-with-reply-received::mavlin", G_CALLBACK(on_script_message), window);
  return {};
}

void connect_event_delivery(WindowContext* window) {
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
}

}  // namespace mavlin::shell
