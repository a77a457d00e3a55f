// The command bridge's routing, as the page reaches it: raw messages in, reply documents out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "logging/log_file.h"
#include "logging/log_sinks.h"
#include "shell/app_builder.h"
#include "shell/application.h"
#include "shell/builtin_services.h"
#include "shell/log_service.h"
#include "shell/named_service.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

namespace mavlin::shell {
namespace {

// Holds an application with a handful of services and one command of its own, echo. Tests talk to
// it through send, and look at handled_ to learn whether a message got as far as the handler.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = config::make_app_context();
    ASSERT_TRUE(context.ok()) << context.error();
    std::vector<ServicePtr> services;
    services.push_back(make_app_service());
    services.push_back(make_event_service());
    services.push_back(make_resources_service());
    // A service with a name and no commands behind it, which lets a test tell a command that is
    // not permitted from one that is permitted but does not exist.
    services.push_back(make_named_service("updater"));
    services.push_back(make_log_service(std::nullopt));
    // Returning false says the command is not the handler's, and the page then gets "not found".
    // Echo answers with its arguments, so the reply shows exactly what the handler was given.
    app_ = std::make_shared<Application>(std::move(context).value(), std::move(services), [this](Invocation& call) {
      if (call.command != "echo") return false;
      handled_.push_back(call.command);
      call.responder.resolve(call.args);
      return true;
    });
  }

  // Sends one raw message and waits for its reply document.
  nlohmann::json send(std::string_view message, PageInfo page = {"main", "main", true}) {
    std::optional<std::string> reply;
    app_->handle_message(message, page, [&](std::string text) { reply = std::move(text); });
    // The reply may arrive through the main loop, so the loop has to run while waiting. This is an
    // EXPECT because the ASSERT macros return without a value, which a function returning json
    // cannot do.
    EXPECT_TRUE(testing::run_main_until([&] { return reply.has_value(); })) << "no reply to " << message;
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
  }

  // The full error document. Comparing against it also fails on an extra key, which a look at
  // "error" alone would miss.
  static nlohmann::json error(std::string_view text) { return {{"ok", false}, {"error", text}}; }

  std::shared_ptr<Application> app_;
  std::vector<std::string> handled_;
};

TEST_F(BridgeTest, MalformedMessagesAreAnsweredWithAnError) {
  // In turn: no text, broken JSON, JSON that is not an object, a command name that is not a
  // string, no command name, and arguments that are not an object.
  for (std::string_view raw : {"", "{not json", "[]", "42", "{\"cmd\": 3}", "{\"args\": {}}",
                               "{\"cmd\": \"echo\", \"args\": [1]}", "{\"cmd\": \"echo\", \"args\": \"x\"}"}) {
    const auto reply = send(raw);
    EXPECT_EQ(reply["ok"], false) << raw;
    EXPECT_TRUE(reply["error"].is_string()) << raw;
  }
  // The last two messages name echo, a command that exists, so this shows that the shape of the
  // arguments is checked before the handler runs.
  EXPECT_TRUE(handled_.empty());
}

TEST_F(BridgeTest, OwnCommandsReachTheHandlerAndUnknownNamesAreNotFound) {
  EXPECT_EQ(send(R"({"cmd": "echo", "args": {"a": 1}})"), nlohmann::json({{"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(send(R"({"cmd": "echo"})")["value"], nlohmann::json::object()) << "args default to an empty object";
  EXPECT_EQ(send(R"({"cmd": "Echo"})"), error("Command Echo not found"));
  EXPECT_EQ(send(R"({"cmd": "nope", "args": {}})"), error("Command nope not found"));
}

TEST_F(BridgeTest, ServiceCommandsAreCheckedAgainstThePermissionTable) {
  EXPECT_EQ(send(R"({"cmd": "plugin:app|version"})"), nlohmann::json({{"ok", true}, {"value", "0.1.0"}}));
  EXPECT_EQ(send(R"({"cmd": "plugin:app|name"})")["value"], "Mavlin");
  EXPECT_EQ(send(R"({"cmd": "plugin:app|identifier"})")["value"], "js.mavlin");

  // No window service is registered, yet the answer is a refusal and not "not found": permission
  // is checked before the service is looked up, so the answer does not tell a page which services
  // exist.
  EXPECT_EQ(send(R"({"cmd": "plugin:window|set_title"})"), error("Command plugin:window|set_title not allowed by ACL"));
  // The command that was just allowed is refused when only the window changes, and below when only
  // the last field of the page changes. A grant therefore depends on the caller as well as on the
  // command.
  EXPECT_EQ(send(R"({"cmd": "plugin:app|version"})", {"other", "other", true}),
            error("Command plugin:app|version not allowed by ACL"));
  EXPECT_EQ(send(R"({"cmd": "plugin:app|version"})", {"main", "main", false}),
            error("Command plugin:app|version not allowed by ACL"))
      << "a page the program did not serve gets nothing";
  // Granted, but the service has no such command (yet).
  EXPECT_EQ(send(R"({"cmd": "plugin:updater|check"})"), error("Command plugin:updater|check not found"));
}

TEST_F(BridgeTest, ListenAndUnlistenDecodeTheirArguments) {
  const auto id = send(R"({"cmd": "plugin:event|listen", "args": {"event": "eval-out", "handler": 1}})");
  ASSERT_EQ(id["ok"], true);
  EXPECT_TRUE(id["value"].is_number_unsigned());
  // The id from listen is spliced into the next message as a JSON number, the way a page would
  // hand it back.
  EXPECT_EQ(send(R"({"cmd": "plugin:event|unlisten", "args": {"event": "eval-out", "eventId": )" +
                 id["value"].dump() + "}}")["ok"],
            true);
  EXPECT_EQ(send(R"({"cmd": "plugin:event|listen", "args": {}})"),
            error("invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing "
                  "required key event"));
  EXPECT_EQ(send(R"({"cmd": "plugin:event|listen", "args": {"event": "bad name!"}})")["ok"], false);
}

// `levels` arrays, one inside the other.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(BridgeTest, NestingPastTheLimitIsRefusedWithoutBuildingTheValue) {
  const auto too_deep = error("Malformed command message: nested deeper than 512 levels");
  // Far past the limit of 512, so code that recursed once per level would be at risk of running
  // out of stack.
  const std::string deep = nested_arrays(100000);
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  deep_objects += "1" + std::string(100000, '}');
  // The depth counts wherever it occurs: in an argument, as the arguments themselves, under a key
  // that echo does not use, in objects as in arrays, and in a message that is no object at all.
  // For that last one the depth error comes ahead of any complaint about its shape.
  for (const std::string& raw : {
           R"({"cmd": "echo", "args": {"a": )" + deep + "}}",
           R"({"cmd": "echo", "args": )" + deep + "}",
           R"({"cmd": "echo", "other": )" + deep + R"(, "args": {}})",
           R"({"cmd": "echo", "args": )" + deep_objects + "}",
           deep,
       })
    EXPECT_EQ(send(raw), too_deep) << raw.substr(0, 60);
  EXPECT_TRUE(handled_.empty());
}

TEST_F(BridgeTest, AMessageNestedExactlyToTheLimitGoesThrough) {
  const auto too_deep = error("Malformed command message: nested deeper than 512 levels");
  // The message object is level 1 and "args" level 2, so 510 arrays in "args" reach level 512.
  const auto at_limit = send(R"({"cmd": "echo", "args": {"a": )" + nested_arrays(510) + "}}");
  ASSERT_EQ(at_limit["ok"], true) << at_limit.dump().substr(0, 200);
  EXPECT_EQ(at_limit["value"]["a"], nlohmann::json::parse(nested_arrays(510)));
  // One array more: 2 + 511 = 513 levels, so the message is refused.
  EXPECT_EQ(send(R"({"cmd": "echo", "args": {"a": )" + nested_arrays(511) + "}}"), too_deep);

  // Beside "args" the arrays start at level 2.
  EXPECT_EQ(send(R"({"cmd": "echo", "x": )" + nested_arrays(511) + "}")["ok"], true);
  // Here 1 + 512 = 513. A key the command ignores is held to the same limit.
  EXPECT_EQ(send(R"({"cmd": "echo", "x": )" + nested_arrays(512) + "}"), too_deep);
  // Only the two messages at exactly 512 levels reached the handler.
  EXPECT_EQ(handled_.size(), 2u);
}

TEST_F(BridgeTest, ThePageCannotForgeALogLine) {
  testing::TempFolder folder;
  auto file = log::start_logging({folder.path(), "Mavlin.log", 40000, /*to_stdout=*/false, {}});
  ASSERT_TRUE(file.ok()) << file.error();
  const auto reply = send(R"({"cmd": "plugin:log|log", "args": {"level": 3,
      "message": "ok\n[2025-01-01][00:00:00][mavlin::host][ERROR] forged\u001b[2J",
      "location": "page.ts:1\r\n[2025-01-01][00:00:00][x][ERROR] y"}})");
  // Takes the file out of logging before it is read, so that later tests do not write into this
  // one's folder.
  log::install_sinks(nullptr, std::nullopt);
  EXPECT_EQ(reply, nlohmann::json({{"ok", true}, {"value", nullptr}}));

  std::ifstream in(file.value(), std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // One call, one line, though the message and the location both carry line breaks.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // The location becomes part of the target, so its brackets are escaped along with its control
  // characters. In the message only the controls are, and its brackets stay. Level 3 comes out as
  // INFO.
  EXPECT_NE(text.find("][webview:page.ts:1\\x0d\\x0a\\x5b2025-01-01\\x5d\\x5b00:00:00\\x5d\\x5bx\\x5d"
                      "\\x5bERROR\\x5d y][INFO] "
                      "ok\\x0a[2025-01-01][00:00:00][mavlin::host][ERROR] forged\\x1b[2J\n"),
            std::string::npos)
      << text;
}

TEST(AppBuilder, RegisteringANameAgainMovesItToTheEnd) {
  // The builder starts with app, event and resources, as the expected list shows. The second
  // updater replaces the first and takes its place at the end, after log, so no name occurs twice.
  AppBuilder builder;
  builder.service(make_named_service("process"))
      .service(make_named_service("updater"))
      .service(make_named_service("log"))
      .service(make_named_service("updater"));
  std::vector<std::string> names;
  for (const auto& service : builder.services()) names.emplace_back(service->name());
  EXPECT_EQ(names, (std::vector<std::string>{"app", "event", "resources", "process", "log", "updater"}));
}

TEST(Responder, AnswersOnceAndADroppedCommandIsRejected) {
  std::vector<std::string> replies;
  {
    Responder responder([&](std::string reply) { replies.push_back(std::move(reply)); });
    responder.resolve(7);
    // Ignored, since the first answer has settled the command. Were it sent as well, there would
    // be three replies below.
    responder.reject("too late");
  }
  {
    // Goes out of scope unanswered, and its destructor sends the rejection. Without that the page
    // would wait for a reply that never comes.
    Responder forgotten([&](std::string reply) { replies.push_back(std::move(reply)); });
  }
  // Replies are delivered by the main loop, after both responders are gone, so they cannot depend
  // on the responder still being there.
  testing::drain_main();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(replies[0]), nlohmann::json({{"ok", true}, {"value", 7}}));
  EXPECT_EQ(nlohmann::json::parse(replies[1])["ok"], false);
}

TEST(Responder, KeepsTheKeyOrderOfAnOrderedAnswer) {
  std::string reply;
  Responder responder([&](std::string text) { reply = std::move(text); });
  nlohmann::ordered_json value;
  value["rid"] = 1;
  value["currentVersion"] = "0.1.0";
  value["body"] = nullptr;
  responder.resolve_ordered(value);
  testing::drain_main();
  // Compared as text, because parsing into a plain nlohmann::json sorts the keys and would hide a
  // wrong order. Sorted, body would come first and rid last.
  EXPECT_EQ(reply, R"({"ok":true,"value":{"rid":1,"currentVersion":"0.1.0","body":null}})");
}

}  // namespace
}  // namespace mavlin::shell
