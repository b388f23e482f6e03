// Replacing a file's contents so that a reader or a crash sees the old contents or the new, never a mixture.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pavlune::platform::posix {

class AtomicFile {
public:
    // The step that failed ("write", "flush", "replace the file", …) and its errno.
    struct Failure {
        std::string step;
        int error = 0;
    };

    // Writes a temporary file beside `target`, flushes it, renames it over the target and flushes the folder.
    // `mode`: the new file's permissions; nothing keeps the target's (0600 for a new file). On a failure the
    // target is untouched and no temporary file is left behind.
    static std::optional<Failure> write(const std::filesystem::path& target, const std::string& bytes,
                                        std::optional<mode_t> mode = std::nullopt);
    // Removes the temporaries write() left beside `target` when its process was killed mid-write: regular files of
    // this user named as write() names them. Only for a caller that holds whatever keeps writers of `target`
    // apart (any temporary then belongs to a writer that is gone). The number removed.
    static int removeStaleTemporaries(const std::filesystem::path& target);
    // Makes a rename or removal inside `folder` survive a power loss; best effort.
    static void syncFolder(const std::filesystem::path& folder);
};

}  // namespace pavlune::platform::posix
