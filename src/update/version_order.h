#pragma once
// The order in which the updater ranks versions: Semantic Versioning 2.0.0 precedence, then
// build metadata breaking the remaining ties, so that 1.0.0+2 counts as newer than 1.0.0.
//
// Threads: pure functions; any thread.

#include "config/app_context.h"

namespace mavlin::update {

// Negative when `a` comes before `b`, zero when they are the same version (build metadata
// included), positive when `a` comes after `b`.
//
// Major, minor and patch compare numerically. A version with a pre-release comes before the
// same version without one; pre-release identifiers compare left to right, all-digit ones by
// value and before alphanumeric ones, alphanumeric ones in ASCII order, and a shorter list
// that equals the start of a longer one comes first. Then build metadata: none comes before
// any; identifiers compare left to right, all-digit before others, two all-digit ones by value
// and at equal value the one with fewer leading zeros first (0 < 00 < 1 < 01), others in ASCII
// order, and a shorter list comes first.
int compare_update_versions(const config::SemanticVersion& a, const config::SemanticVersion& b);

// Whether `offered` is an update for `current`: a later version, or with `allow_downgrades`
// any version that differs from it (build metadata included).
bool is_update(const config::SemanticVersion& current, const config::SemanticVersion& offered, bool allow_downgrades);

}  // namespace mavlin::update
