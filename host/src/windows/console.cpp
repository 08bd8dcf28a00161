#include "console.hpp"

#include <windows.h>

namespace dorvane::host::windows {
namespace {

HANDLE event = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        ::SetEvent(event);
        return TRUE; // handled: the waiting thread ends the program in its own order
    default:
        return FALSE;
    }
}

} // namespace

void* stop_event() {
    static const HANDLE made = [] {
        event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ::SetConsoleCtrlHandler(on_console_event, TRUE);
        return event;
    }();
    return made;
}

void wait_for_stop() {
    ::WaitForSingleObject(static_cast<HANDLE>(stop_event()), INFINITE);
}

} // namespace dorvane::host::windows
