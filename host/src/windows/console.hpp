// The console's stop keys on Windows: Ctrl+C, Ctrl+Break and closing the console window set one
// event, which the interactive modes wait on (with the browser window's process, if any).
#pragma once

namespace dorvane::host::windows {

// The manual-reset event those keys set (a HANDLE); the handler is installed on the first call.
// Thread-safe.
[[nodiscard]] void* stop_event();

// Blocks until one of those keys is pressed.
void wait_for_stop();

} // namespace dorvane::host::windows
