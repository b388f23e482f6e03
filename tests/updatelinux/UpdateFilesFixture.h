// Temporary folders, small file helpers and real minisign keys for the self-update's file-level tests.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pavlune::test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const fs::path& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Runs a command through the shell in `folder`; its exit status.
inline int shell(const std::string& command, const fs::path& folder) {
    const std::string line = "cd '" + folder.string() + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/pavlune-update-test.XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    fs::path path;
};

// A minisign key pair made by minisign itself, without a password.
struct MinisignKey {
    fs::path secretKey;
    std::string publicKey;  // the base64 line
    bool ok = false;

    static MinisignKey generate(const fs::path& folder, const std::string& name) {
        MinisignKey key;
        key.secretKey = folder / (name + ".key");
        const fs::path publicFile = folder / (name + ".pub");
        if (shell("minisign -G -W -p '" + publicFile.string() + "' -s '" + key.secretKey.string() + "' >/dev/null",
                  folder) != 0) {
            return key;
        }
        std::istringstream lines(readText(publicFile));
        std::string line;
        std::getline(lines, line);
        std::getline(lines, key.publicKey);
        key.ok = !key.publicKey.empty();
        return key;
    }

    // Signs `file` into `file`.minisig; legacy signs the file itself instead of its BLAKE2b hash.
    bool sign(const fs::path& file, const std::string& trustedComment, bool legacy = false) const {
        return shell(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + secretKey.string() + "' -m '" +
                         file.string() + "' -t '" + trustedComment + "' >/dev/null",
                     file.parent_path()) == 0;
    }
};

}  // namespace pavlune::test
