#include "browser_window.hpp"

#include "console.hpp"
#include "log.hpp"
#include "server.hpp"

#include "dorvane/platform/wide_text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace dorvane::host::windows {
namespace {

constexpr const char* log_target = "dorvane::window";

std::string system_message(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> registered_edge(HKEY root) {
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    const LSTATUS rc =
        ::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                       nullptr, RRF_RT_REG_SZ, nullptr, value, &size);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring path(value);
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    return is_file(path) ? std::optional(path) : std::nullopt;
}

// A folder of this run's own for the window's browser profile. Its own profile makes Edge start
// a browser process for this window (a profile in use would hand the window to the browser
// that has it and end at once) and keeps the user's own browsing apart. The folder is made new
// here, never taken over: only a folder this run created is removed when the window closes.
// None when no fresh folder can be made (the default browser is used then).
std::optional<std::wstring> new_profile_folder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH)
        return std::nullopt;
    std::wstring base(temp, n);
    if (base.back() != L'\\')
        base.push_back(L'\\');
    base += L"dorvane-window-" + std::to_wstring(::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = attempt == 0 ? base : base + L"-" + std::to_wstring(attempt);
        if (::CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::wstring> find_edge() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (auto path = registered_edge(root))
            return path;
    for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
        wchar_t folder[MAX_PATH];
        const DWORD n = ::GetEnvironmentVariableW(variable, folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            continue;
        std::wstring path = std::wstring(folder, n) + L"\\Microsoft\\Edge\\Application\\msedge.exe";
        if (is_file(path))
            return path;
    }
    return std::nullopt;
}

std::wstring app_command_line(const std::wstring& edge, const std::wstring& url,
                              const std::wstring& profile) {
    // The address holds no quote or space (a loopback address and a hexadecimal token), and
    // neither path ends in a backslash, so plain quoting is exact.
    return L"\"" + edge + L"\" --app=" + url + L" \"--user-data-dir=" + profile +
           L"\" --no-first-run --no-default-browser-check --disable-background-mode";
}

std::expected<void, std::string> run_browser_window(const AppContext& context, Dispatch dispatch) {
    auto server = BrowserServer::start(context.page, std::move(dispatch), ServeOptions{});
    if (!server)
        return std::unexpected(server.error());
    const std::string address = (*server)->address();
    const auto wide_address = platform::windows::widen(address);
    if (!wide_address)
        return std::unexpected("the page's address is not text: " + address);
    const HANDLE stop = static_cast<HANDLE>(stop_event());

    const auto edge = find_edge();
    const auto profile = edge ? new_profile_folder() : std::nullopt;
    if (edge && profile) {
        std::wstring command = app_command_line(*edge, *wide_address, *profile);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (::CreateProcessW(edge->c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process)) {
            ::CloseHandle(process.hThread);
            std::printf("Dorvane is open in its window (Ctrl+C here closes the program)\n");
            std::fflush(stdout);
            const HANDLE waits[2] = {process.hProcess, stop};
            ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            ::CloseHandle(process.hProcess);
            // The profile is this run's scratch, made by it: nothing of the user's is in it.
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(*profile), ignored);
            return {};
        }
        DORVANE_LOG_AT(log_target, log::Level::Warn,
                       "cannot start Edge: {}; using the default browser",
                       system_message(::GetLastError()));
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(*profile), ignored); // still empty
    }
    const auto opened = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide_address->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32)
        return std::unexpected("no browser could open " + address);
    std::printf("Dorvane is open in the browser at %s\n(Ctrl+C here stops the program)\n",
                address.c_str());
    std::fflush(stdout);
    ::WaitForSingleObject(stop, INFINITE);
    return {};
}

} // namespace dorvane::host::windows
