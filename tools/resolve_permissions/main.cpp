// resolve_permissions: turns src/config/capability.json into the C++ source of the permission
// table's constants (src/config/permission_data.h).
//
//   resolve_permissions <capability.json> <output .cpp>
//
// Every permission the capability names is followed through the catalogues' sets down to the
// commands it grants; each granted key gets a comment with the chain that grants it, so the
// generated file answers "why is this allowed?" at a glance. A name that no catalogue knows,
// an "allow-"/"deny-" permission for a command its catalogue does not list, a set that contains
// itself or a key granted twice with different scopes stops the build with a message.
//
// The output is the same for the same input, and is only rewritten when its text changes.
// Needs: nlohmann-json (header only).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

struct Failure {
  std::string message;
};

struct Catalogue {
  std::string service;  // empty for a catalogue that only holds sets ("core")
  std::set<std::string> commands;
  std::map<std::string, std::vector<std::string>> sets;
  std::map<std::string, json> permissions;  // name -> {"commands": [...], "global_scope": {...}}
};

struct Resolved {
  std::uint32_t scope_id = 0;
  std::string why;
};

struct ScopeLists {
  std::vector<json> allow, deny;
};

class Resolver {
 public:
  explicit Resolver(const json& document) {
    for (const auto& [name, body] : document.at("catalogues").items()) {
      Catalogue catalogue;
      catalogue.service = body.value("service", "");
      for (const auto& command : body.value("commands", json::array())) catalogue.commands.insert(command.get<std::string>());
      const json sets = body.value("sets", json::object());
      for (const auto& [set, members] : sets.items()) catalogue.sets[set] = members.get<std::vector<std::string>>();
      const json permissions = body.value("permissions", json::object());
      for (const auto& [permission, spec] : permissions.items()) catalogue.permissions[permission] = spec;
      catalogues_[name] = std::move(catalogue);
    }
  }

  // Follows one capability entry: a permission name, or {identifier, allow, deny}.
  void add(const json& entry) {
    if (entry.is_string()) return follow(entry.get<std::string>(), {}, 0);
    const std::string identifier = entry.at("identifier");
    const std::uint32_t scope_id = next_scope_id_++;
    auto& scope = command_scopes_[scope_id];
    for (const auto& item : entry.value("allow", json::array())) scope.allow.push_back(item);
    for (const auto& item : entry.value("deny", json::array())) scope.deny.push_back(item);
    const auto [catalogue, name] = split(identifier);
    if (!name.starts_with("allow-") && !name.starts_with("deny-"))
      throw Failure{identifier + ": scope entries go with one command's allow- or deny- permission"};
    follow(identifier, {}, scope_id);
  }

  const std::map<std::string, Resolved>& allowed() const { return allowed_; }
  const std::map<std::string, Resolved>& denied() const { return denied_; }
  const std::map<std::uint32_t, ScopeLists>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, ScopeLists>& global_scopes() const { return global_scopes_; }

 private:
  static std::pair<std::string, std::string> split(const std::string& reference) {
    const auto colon = reference.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == reference.size())
      throw Failure{"\"" + reference + "\" is not of the form <catalogue>:<permission>"};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
  }

  const Catalogue& catalogue_of(const std::string& name, const std::string& reference) const {
    const auto found = catalogues_.find(name);
    if (found == catalogues_.end()) throw Failure{"\"" + reference + "\": no catalogue named \"" + name + "\""};
    return found->second;
  }

  void follow(const std::string& reference, std::vector<std::string> chain, std::uint32_t scope_id) {
    for (const auto& seen : chain)
      if (seen == reference) throw Failure{"the set \"" + reference + "\" contains itself"};
    chain.push_back(reference);
    const auto [catalogue_name, name] = split(reference);
    const Catalogue& catalogue = catalogue_of(catalogue_name, reference);

    if (const auto set = catalogue.sets.find(name); set != catalogue.sets.end()) {
      for (const auto& member : set->second) follow(member, chain, scope_id);
      return;
    }
    if (const auto permission = catalogue.permissions.find(name); permission != catalogue.permissions.end()) {
      for (const auto& command : permission->second.value("commands", json::array()))
        grant(catalogue, catalogue_name, command.get<std::string>(), true, chain, scope_id);
      if (const auto global = permission->second.find("global_scope"); global != permission->second.end()) {
        auto& lists = global_scopes_[catalogue.service];
        for (const auto& item : global->value("allow", json::array())) add_once(lists.allow, item);
        for (const auto& item : global->value("deny", json::array())) add_once(lists.deny, item);
      }
      return;
    }
    for (const auto& [prefix, allow] : {std::pair<std::string, bool>{"allow-", true}, {"deny-", false}}) {
      if (!name.starts_with(prefix)) continue;
      std::string command = name.substr(prefix.size());
      for (auto& c : command)
        if (c == '-') c = '_';
      return grant(catalogue, catalogue_name, command, allow, chain, scope_id);
    }
    throw Failure{"\"" + reference + "\": the catalogue \"" + catalogue_name + "\" has no such set or permission"};
  }

  void grant(const Catalogue& catalogue, const std::string& catalogue_name, const std::string& command, bool allow,
             const std::vector<std::string>& chain, std::uint32_t scope_id) {
    if (catalogue.service.empty() || !catalogue.commands.contains(command))
      throw Failure{"\"" + chain.back() + "\": the catalogue \"" + catalogue_name + "\" lists no command \"" +
                    command + "\""};
    const std::string key = "plugin:" + catalogue.service + "|" + command;
    std::string why;
    for (const auto& step : chain) why += (why.empty() ? "" : " > ") + step;
    if (scope_id != 0) why += " (scope " + std::to_string(scope_id) + ")";
    auto& table = allow ? allowed_ : denied_;
    const auto [entry, added] = table.try_emplace(key, Resolved{scope_id, why});
    if (!added && entry->second.scope_id != scope_id)
      throw Failure{key + " is granted twice with different scopes: " + entry->second.why + "; " + why};
  }

  static void add_once(std::vector<json>& list, const json& item) {
    for (const auto& existing : list)
      if (existing == item) return;
    list.push_back(item);
  }

  std::map<std::string, Catalogue> catalogues_;
  std::map<std::string, Resolved> allowed_, denied_;
  std::map<std::uint32_t, ScopeLists> command_scopes_;
  std::map<std::string, ScopeLists> global_scopes_;
  std::uint32_t next_scope_id_ = 1;
};

std::string quoted(const std::string& text) { return json(text).dump(); }

// A JSON value as a raw string literal.
std::string raw(const json& value) {
  const std::string text = value.dump();
  if (text.find(")json\"") != std::string::npos) throw Failure{"scope entry cannot be written: " + text};
  return "R\"json(" + text + ")json\"";
}

std::string strings(const json& list) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : ", ") + quoted(item.get<std::string>());
  return out;
}

// A constant array that may be empty: C++ has no zero-length arrays, so an empty one is an empty span.
std::string array(const std::string& type, const std::string& name, const std::string& body, bool empty) {
  if (empty) return "constexpr std::span<const " + type + "> " + name + "{};\n";
  return "constexpr " + type + " " + name + "[] = {\n" + body + "};\n";
}

std::string commands(const std::map<std::string, Resolved>& table) {
  std::string body;
  for (const auto& [key, resolved] : table)
    body += "    {" + quoted(key) + ", " + std::to_string(resolved.scope_id) + "},  // " + resolved.why + "\n";
  return body;
}

std::string generate(const json& document, const Resolver& resolver) {
  const auto& capability = document.at("capability");
  std::ostringstream out;
  out << "// Generated by tools/resolve_permissions from src/config/capability.json. Do not edit.\n"
         "// Each command key names the chain of permissions that grants it.\n\n"
         "#include \"config/permission_data.h\"\n\n"
         "namespace mavlin::config::data {\nnamespace {\n\n";

  const json windows = capability.value("windows", json::array());
  const json webviews = capability.value("webviews", json::array());
  out << array("std::string_view", "kWindows", "    " + strings(windows) + "\n", windows.empty());
  out << array("std::string_view", "kWebviews", "    " + strings(webviews) + "\n", webviews.empty());
  out << "\n" << array("CommandEntry", "kAllowed", commands(resolver.allowed()), resolver.allowed().empty());
  out << "\n" << array("CommandEntry", "kDenied", commands(resolver.denied()), resolver.denied().empty());

  std::string scopes;
  for (const auto& [id, lists] : resolver.command_scopes()) {
    for (const auto& item : lists.allow) scopes += "    {" + std::to_string(id) + ", true, " + raw(item) + "},\n";
    for (const auto& item : lists.deny) scopes += "    {" + std::to_string(id) + ", false, " + raw(item) + "},\n";
  }
  out << "\n" << array("CommandScopeEntry", "kCommandScopes", scopes, scopes.empty());

  std::string globals;
  for (const auto& [service, lists] : resolver.global_scopes()) {
    for (const auto& item : lists.allow) globals += "    {" + quoted(service) + ", true, " + raw(item) + "},\n";
    for (const auto& item : lists.deny) globals += "    {" + quoted(service) + ", false, " + raw(item) + "},\n";
  }
  out << "\n" << array("GlobalScopeEntry", "kGlobalScopes", globals, globals.empty());

  out << "\n}  // namespace\n\n"
         "const Capability kCapability{kWindows, kWebviews, "
      << (capability.value("local", true) ? "true" : "false") << ", "
      << (capability.value("own_commands", false) ? "true" : "false")
      << ", kAllowed, kDenied, kCommandScopes, kGlobalScopes};\n\n"
         "}  // namespace mavlin::config::data\n";
  return out.str();
}

int run(int argc, char** argv) {
  if (argc != 3) throw Failure{"usage: resolve_permissions <capability.json> <output .cpp>"};
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) throw Failure{std::string("cannot open ") + argv[1]};
  const json document = json::parse(in, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (document.is_discarded()) throw Failure{std::string(argv[1]) + " is not valid JSON"};

  Resolver resolver(document);
  for (const auto& entry : document.at("capability").at("permissions")) resolver.add(entry);
  const std::string text = generate(document, resolver);

  std::ifstream existing(argv[2], std::ios::binary);
  if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw Failure{std::string("cannot write ") + argv[2]};
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "resolve_permissions: %s\n", failure.message.c_str());
  } catch (const json::exception& error) {
    std::fprintf(stderr, "resolve_permissions: %s: %s\n", argc > 1 ? argv[1] : "input", error.what());
  }
  return 1;
}
