#pragma once
// The answer to one page command. Exactly one answer reaches the page: the first resolve() or
// reject() wins, later ones are ignored, and a command whose every Responder copy is dropped
// without answering is rejected, so a page promise is never left pending.
//
// Threads: copies may be used and dropped on any thread; the answer is carried to the main
// thread, where `deliver` runs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mavlin::shell {

class Responder {
 public:
  // `deliver` receives the reply document ({"ok":true,"value":...} or {"ok":false,"error":...})
  // on the main thread.
  explicit Responder(std::function<void(std::string reply)> deliver);

  void resolve(const nlohmann::json& value) const;
  // For an answer whose object keys must reach the page in the order they were set.
  void resolve_ordered(const nlohmann::ordered_json& value) const;
  void reject(std::string_view message) const;

  static std::string ok_reply(const nlohmann::json& value);
  static std::string error_reply(std::string_view message);

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

}  // namespace mavlin::shell
