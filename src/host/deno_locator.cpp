/*
 * Finds the Deno executable in the running program's folder and remembers it for the rest of the
 * process. find_deno() works out the folder and find_deno_in() scans it; both ask the cache first,
 * so once a path is stored the folder is not read again. The cache is one atomic pointer that
 * changes from null to a path a single time, which is why readers need no lock.
 */
#include "host/deno_locator.h"

#include <system_error>

#include "common/utf8_text.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace mavlin::host {
namespace fs = std::filesystem;

DenoPathCache::~DenoPathCache() { delete stored_.load(); }

std::optional<fs::path> DenoPathCache::get() const {
  if (const fs::path* path = stored_.load(std::memory_order_acquire)) return *path;
  return std::nullopt;
}

void DenoPathCache::offer(const fs::path& path) {
  if (stored_.load(std::memory_order_acquire)) return;
  auto* candidate = new fs::path(path);
  const fs::path* expected = nullptr;
  // When another thread has stored its path first, the exchange fails; no other thread has seen
  // this candidate, so it can be deleted at once.
  if (!stored_.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) delete candidate;
}

DenoPathCache& process_deno_path_cache() {
  // Never destroyed: pump threads may still be about when static destructors run.
  static auto* cache = new DenoPathCache();
  return *cache;
}

Result<fs::path> find_deno_in(const fs::path& folder, DenoPathCache& cache) {
  if (auto stored = cache.get()) return *stored;

  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return fail(platform::os_error_text(error.value()));

  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return fail(platform::os_error_text(error.value()));
    const fs::path& path = entries->path();

    std::error_code kind_error;  // a kind we cannot tell counts as "not a folder"
    if (fs::is_directory(path, kind_error)) continue;

    const std::string stem = path.stem().string();
    if (!is_valid_utf8(stem) || !stem.starts_with("deno")) continue;

    cache.offer(path);
    return path;
  }
  // A failed increment() turns the iterator into the end iterator, so the loop stops and the error
  // is seen only here. Without this check a read failure would be reported as a missing binary.
  if (error) return fail(platform::os_error_text(error.value()));
  return fail("Deno binary not found in " + folder.string());
}

Result<fs::path> find_deno() {
  DenoPathCache& cache = process_deno_path_cache();
  if (auto stored = cache.get()) return *stored;

  auto executable = platform::executable_path();
  if (!executable) return fail(executable.error());
  const fs::path folder = executable.value().parent_path();
  // The parent of a root path is that path itself, hence the second test.
  if (folder.empty() || folder == executable.value()) return fail("Could not find parent directory");
  return find_deno_in(folder, cache);
}

}  // namespace mavlin::host
