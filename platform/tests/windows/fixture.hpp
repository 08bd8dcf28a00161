// A private folder for one Windows test, under the system's temporary folder, and the few
// file-system actions the tests need to build their trees (all through UTF-8 path texts).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::platform::test {

std::wstring wide(std::string_view utf8);

// Creates a fresh, uniquely named folder; removes it and what is left in it on destruction.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path text, e.g. C:\users\me\Temp\dorvane-1234-1.
    [[nodiscard]] const std::string& path() const { return path_; }
    // A unique word for names that must not meet those of other runs (the shared trash).
    [[nodiscard]] const std::string& tag() const { return tag_; }

  private:
    std::string path_;
    std::string tag_;
};

// These take long paths too (they add the "\\?\" prefix themselves).
void write_file(const std::string& path, std::string_view content);
void make_folder(const std::string& path);
[[nodiscard]] bool exists(const std::string& path);
[[nodiscard]] std::optional<std::string> read_file(const std::string& path);

// Whether the tests run under Wine rather than on Windows itself.
[[nodiscard]] bool under_wine();

// Wine only: the Windows path of a path on the Linux side, or absent on Windows itself.
[[nodiscard]] std::optional<std::string> windows_path_of_host(const std::string& unix_path);
// The Windows path of the folder an environment variable names on the Linux side (Wine only).
[[nodiscard]] std::optional<std::string> host_folder_from_env(const char* variable);

} // namespace dorvane::platform::test
