#pragma once
// The per-page table of host objects that the page refers to by number (an announced update,
// a downloaded installer, ...). Emptied whenever a new page loads.
//
// Threads: main thread only.

#include <any>
#include <cstdint>
#include <map>
#include <optional>

namespace mavlin::shell {

class ResourceTable {
 public:
  std::uint32_t add(std::any resource) {
    const auto id = next_id_++;
    resources_.emplace(id, std::move(resource));
    return id;
  }

  template <typename T>
  T* get(std::uint32_t id) {
    auto it = resources_.find(id);
    return it == resources_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

  bool close(std::uint32_t id) { return resources_.erase(id) > 0; }
  void clear() { resources_.clear(); }

 private:
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, std::any> resources_;
};

}  // namespace mavlin::shell
