#include "dorvane/platform/path.hpp"

#include <cstdint>

namespace dorvane::platform {

void append_component(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != path_separator)
        path.push_back(path_separator);
    path.append(name);
}

std::size_t append_name_text(std::string& path, std::string_view name) {
    append_component(path, {});
    const std::size_t start = path.size();
    append_utf8(path, name);
    return start;
}

bool names_no_file(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

std::string_view path_key_view(std::string_view path) {
    while (!path.empty() && path.back() == path_separator)
        path.remove_suffix(1);
    return path;
}

std::string path_key(std::string_view path) {
    return std::string(path_key_view(path));
}

bool same_name_key(std::string_view a, std::string_view b) {
    return a == b;
}

std::optional<std::string_view> path_below(std::string_view root, std::string_view path) {
    root = path_key_view(root);
    path = path_key_view(path);
    if (!path.starts_with(root))
        return std::nullopt;
    path.remove_prefix(root.size());
    if (path.empty())
        return path;
    // "/a/bc" is not below "/a/b". The root "/" has the empty key, so its names follow a '/'
    // as well.
    if (path.front() != path_separator)
        return std::nullopt;
    path.remove_prefix(1);
    return path;
}

std::string_view last_component(std::string_view path) {
    path = path_key_view(path);
    auto slash = path.rfind(path_separator);
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." || last == "..")
        return {};
    return last;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are ill-formed;
// `maximal` receives the length of the maximal ill-formed prefix to replace with one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& maximal) {
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    maximal = 1;
    if (c < 0x80)
        return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        std::uint8_t x = b(i + k);
        if (x < (k == 1 ? lo : 0x80) || x > (k == 1 ? hi : 0xBF))
            return 0;
        maximal = k + 1;
    }
    return need + 1;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t maximal;
        std::size_t n = utf8_sequence(bytes, i, maximal);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

void append_utf8(std::string& out, std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        out.append(bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal;
        std::size_t n = utf8_sequence(bytes, i, maximal);
        if (n) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += maximal;
        }
    }
}

std::string to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_utf8(out, bytes);
    return out;
}

} // namespace dorvane::platform
