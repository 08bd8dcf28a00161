// The system-independent part of FileWriter: ownership and the temporary name.
#include "dorvane/platform/file_writer.hpp"

#include "dorvane/platform/path.hpp"
#include "temporary_name.hpp"

#include <utility>

namespace dorvane::platform {

// Hands the stream and the temporary file from one writer to another, so that a single owner
// closes and removes them, and builds the template for the temporary name.
FileWriter::FileWriter(FileWriter&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)), temp_(std::move(other.temp_)),
      target_(std::move(other.target_)) {
    // A moved-from string may keep its text, and discard would then unlink the new owner's file.
    other.temp_.clear();
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    if (this != &other) {
        discard();
        stream_ = std::exchange(other.stream_, nullptr);
        temp_ = std::move(other.temp_);
        target_ = std::move(other.target_);
        other.temp_.clear();
    }
    return *this;
}

FileWriter::~FileWriter() {
    discard();
}

// For "/data/a.txt" the scan stops at 6, giving "/data/.a.txt.dorvane-XXXXXX".
std::string temporary_name(const std::string& target) {
    std::size_t slash = target.size();
    while (slash > 0 && !is_path_separator(target[slash - 1]))
        --slash;
    return target.substr(0, slash) + "." + target.substr(slash) + ".dorvane-XXXXXX";
}

} // namespace dorvane::platform
