// Windows back end of move_to_trash: the shell's IFileOperation with recycle-on-delete and no
// UI; where the shell does not implement it (Wine answers E_NOTIMPL), SHFileOperationW with undo.
//
// Both can delete permanently when an item cannot be recycled (too large, a drive without a
// Recycle Bin). That never happens here: IFileOperation's progress sink refuses every delete
// the shell does not mark as recyclable, SHFileOperationW runs with the nuke warning (which,
// with no UI, turns a permanent delete into an aborted operation), an aborted operation counts
// as a failure, and the item must be gone from its place afterwards for success.
#include "dorvane/platform/trash.hpp"
#include "dorvane/platform/fs.hpp"
#include "system_path.hpp"
#include "wide.hpp"

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <thread>

namespace dorvane::platform {
namespace {

using windows::error_text;

std::string hresult_text(HRESULT hr) {
    std::string text = error_text(static_cast<std::uint32_t>(hr));
    if (text.starts_with("system error")) {
        char code[32];
        std::snprintf(code, sizeof code, "error 0x%08lx", static_cast<unsigned long>(hr));
        text = code;
    }
    return text;
}

// What one way of recycling came to.
struct Outcome {
    enum class State { Moved, Failed, Unavailable } state;
    std::string reason;
};

Outcome failed(std::string reason) {
    return {Outcome::State::Failed, std::move(reason)};
}

constexpr const char* would_delete =
    "the item cannot go to the Recycle Bin and would be deleted permanently; it stays in place";

// Watches each delete of one IFileOperation: refuses those the shell would not recycle and
// records what happened. Lives on the stack for one operation; reference counts are not needed.
class RecycleGuard final : public IFileOperationProgressSink {
  public:
    bool refused = false;
    bool destroyed = false;
    HRESULT result = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IFileOperationProgressSink) {
            *out = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) != 0)
            return S_OK;
        refused = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT hr,
                                             IShellItem* recycled) override {
        if (FAILED(hr))
            result = hr;
        else if (recycled == nullptr)
            destroyed = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

template <class T> struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr)
            p->Release();
    }
};

Outcome with_file_operation(const std::wstring& path) {
    Released<IFileOperation> op;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&op.p));
    if (FAILED(hr))
        return {Outcome::State::Unavailable, {}};
    // Any step the shell has not implemented sends the item to the other way, untouched.
    const auto outcome_of = [](HRESULT step) {
        return step == E_NOTIMPL ? Outcome{Outcome::State::Unavailable, {}}
                                 : failed(hresult_text(step));
    };
    hr = op.p->SetOperationFlags(FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT |
                                 FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE);
    if (FAILED(hr))
        return outcome_of(hr);
    Released<IShellItem> item;
    hr = ::SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item.p));
    if (FAILED(hr))
        return outcome_of(hr);
    RecycleGuard guard;
    hr = op.p->DeleteItem(item.p, &guard);
    if (FAILED(hr))
        return outcome_of(hr);
    hr = op.p->PerformOperations();
    if (hr == E_NOTIMPL)
        return outcome_of(hr);
    BOOL aborted = FALSE;
    const HRESULT asked = op.p->GetAnyOperationsAborted(&aborted);
    if (guard.refused)
        return failed(would_delete);
    if (guard.destroyed)
        return failed("the shell deleted the item instead of recycling it");
    if (FAILED(guard.result))
        return failed(hresult_text(guard.result));
    if (FAILED(hr))
        return failed(hresult_text(hr));
    if (FAILED(asked) || aborted)
        return failed("the move to the Recycle Bin was stopped; the item stays in place");
    return {Outcome::State::Moved, {}};
}

Outcome with_shell_function(const std::wstring& path) {
    // A list of paths, each NUL-terminated, ended by an empty one.
    std::wstring from = path;
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags =
        FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;
    const int rc = ::SHFileOperationW(&op);
    if (rc != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the Recycle Bin refused the item (shell code 0x%x)", rc);
        return failed(text);
    }
    if (op.fAnyOperationsAborted)
        return failed("the move to the Recycle Bin was stopped; the item stays in place");
    return {Outcome::State::Moved, {}};
}

// True when nothing is at `path` any more.
bool gone(const std::wstring& path) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// The shell's objects want a single-threaded apartment; the caller's thread may be in another
// one, so each move runs on a thread of its own.
std::expected<void, std::string> recycle(const std::wstring& shell_path,
                                         const std::wstring& check_path) {
    Outcome outcome{Outcome::State::Failed, {}};
    std::thread worker([&] {
        const HRESULT init =
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        outcome = SUCCEEDED(init) ? with_file_operation(shell_path)
                                  : Outcome{Outcome::State::Unavailable, {}};
        if (outcome.state == Outcome::State::Unavailable)
            outcome = with_shell_function(shell_path);
        if (SUCCEEDED(init))
            ::CoUninitialize();
    });
    worker.join();
    if (outcome.state != Outcome::State::Moved)
        return std::unexpected(std::move(outcome.reason));
    if (!gone(check_path))
        return std::unexpected(
            std::string("the item is still in place after the move to the Recycle Bin"));
    return {};
}

} // namespace

std::expected<void, std::string> move_to_trash(const std::string& path, std::string_view identity) {
    // Trailing separators are dropped (the shell takes "x\" for nothing at all), "." and ".."
    // resolved by text.
    const auto shell_path = windows::shell_path(path);
    if (!shell_path)
        return std::unexpected(shell_path.error().code == ERROR_INVALID_NAME
                                   ? std::string("the path is not a valid Windows path")
                                   : shell_path.error().message());
    const auto check_path = windows::system_path(path);
    if (!check_path)
        return std::unexpected(check_path.error().message());
    if (shell_path->back() == L'\\')
        return std::unexpected(std::string("a drive's root cannot be moved to the Recycle Bin"));
    if (::GetFileAttributesW(check_path->c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(error_text(::GetLastError()));
    // The shell takes only a path text, so the check and the move are two resolutions of it; a
    // parent swapped between them is not caught here as it is on Linux.
    if (!identity.empty()) {
        auto now = item_identity(path);
        if (!now)
            return std::unexpected(now.error().message());
        if (*now != identity)
            return std::unexpected(std::string(changed_since_listed));
    }
    return recycle(*shell_path, *check_path);
}

} // namespace dorvane::platform
