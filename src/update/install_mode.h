#pragma once
// How a Windows installer started by an update is to behave, as the updater's configuration
// names it ("passive", "quiet", "basicUi"): it decides the installer switches of the update.
//
// Threads: a plain value; any thread.

namespace mavlin::update {

enum class InstallMode { passive, quiet, basic_ui };

}  // namespace mavlin::update
