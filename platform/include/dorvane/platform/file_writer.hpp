// Writing one whole file: the bytes go to a new file under a temporary name in the target's
// folder, and only a complete file gets the target's name. A failed or abandoned write leaves
// nothing behind, and the target is never half-written.
#pragma once

#include "dorvane/platform/fs.hpp"

#include <cstdio>
#include <expected>
#include <string>

namespace dorvane::platform {

// Whether putting the written file in place may replace an existing file of the target's name.
enum class Overwrite : bool { No, Yes };

// A file being written for `target`. Move-only; destroying an uncommitted writer closes and
// removes its temporary file. Thread-safety: one object is used by one thread at a time.
class FileWriter {
  public:
    FileWriter() = default;
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();

    // Creates a new, empty file ".NAME.dorvane-XXXXXX" (XXXXXX unique) in the folder of
    // `target` (its last component NAME; the current folder when it has no folder part), on
    // Linux readable by everyone. Fails with the system's error; `target` itself is not looked
    // at here.
    [[nodiscard]] static std::expected<FileWriter, FsError> create_for(const std::string& target);

    // The stream the content is written to (binary, buffered), open until commit or discard.
    [[nodiscard]] std::FILE* stream() const { return stream_; }
    [[nodiscard]] const std::string& temporary_path() const { return temp_; }

    // Flushes the stream and the file's data to the disk, closes it and renames it to the
    // target's name, replacing a file there only with Overwrite::Yes (else an existing target
    // fails the commit with the system's "file exists" error and is kept as it was). On any
    // failure the temporary file is removed. Once called, the writer is spent.
    [[nodiscard]] std::expected<void, FsError> commit(Overwrite overwrite);

    // Closes and removes the temporary file; the target is not touched.
    void discard();

  private:
    std::FILE* stream_ = nullptr;
    std::string temp_;
    std::string target_;
};

} // namespace dorvane::platform
