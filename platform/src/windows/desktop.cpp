// The desktop on Windows: the profile folder as home, and Explorer as the file manager.
#include "dorvane/platform/desktop.hpp"

#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "system_path.hpp"
#include "wide.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdlib>

namespace dorvane::platform {

std::optional<std::string> home_folder() {
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile != nullptr && *profile)
        return windows::narrow(profile);
    return std::nullopt;
}

bool starts_with_home(std::string_view path) {
    return path == "~" || path.starts_with("~/") || path.starts_with("~\\");
}

std::string expand_home(std::string_view path, std::string_view home) {
    if (!starts_with_home(path))
        return std::string(path);
    std::string expanded(home);
    path.remove_prefix(1); // "" or a separator and the rest
    if (!path.empty() && !expanded.empty() && is_path_separator(expanded.back()))
        path.remove_prefix(1); // a home of "C:\" gives "C:\x", not "C:\\x"
    expanded.append(path);
    return expanded;
}

std::expected<void, std::string> show_in_file_manager(const std::string& folder) {
    auto wide = windows::shell_path(folder);
    if (!wide)
        return std::unexpected(wide.error().message());
    // The shell's documented way to run a verb: with COM set up on this thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The folder class's own verb: Explorer opens the path as a folder, whatever else might sit
    // there by now; a file is never started through this.
    info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpClass = L"folder";
    info.lpVerb = L"open";
    info.lpFile = wide->c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool opened = ::ShellExecuteExW(&info);
    const DWORD error = opened ? 0 : ::GetLastError();
    if (SUCCEEDED(com))
        ::CoUninitialize();
    if (opened)
        return {};
    return std::unexpected(windows::error_text(error));
}

} // namespace dorvane::platform
