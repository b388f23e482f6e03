// Login item as an XDG autostart desktop entry, written atomically.
#include "platform/freedesktop/XdgAutostartLoginItems.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "BuildConfig.h"
#include "platform/SmallFile.h"
#include "platform/posix/AtomicFile.h"
#include "platform/freedesktop/KeyFile.h"

namespace pavlune::platform::freedesktop {

namespace fs = std::filesystem;

namespace {

// Makes the application start at login by writing a desktop entry into the autostart folder,
// removes that entry, and reports its state. registerItem() checks the bundle and its executable,
// then has entryText() compose the file, with the path passed through quoteExecArgument().
// status() goes the other way: it reads the file and runs its Exec value through parseExec() to
// see whether the program can be found. No state is cached, because entryPath() works out the
// location on each call and the file itself is the record.
constexpr const char* entryGroup = "Desktop Entry";
// An autostart entry is a few lines; a larger file there is not one of ours.
constexpr std::size_t maxEntryBytes = 256 * 1024;

// A character that forces quotes around an Exec argument. strchr also matches the terminator, so a
// NUL byte counts as reserved.
bool isReserved(char c) {
    return std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr;
}

bool hasUnlaunchableCharacter(const std::string& text) {
    // Read as unsigned, so the bytes of UTF-8 letters (0x80 and up) do not turn negative and pass
    // for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '%' || c == '\\') return true;
    }
    return false;
}

std::string errnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    // The password database steps in when HOME is unset or empty.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        return std::string(entry->pw_dir);
    }
    return std::nullopt;
}

// Field codes: %% is a percent sign; the others expand to nothing for a login start.
std::string expandFieldCodes(const std::string& argument) {
    std::string out;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        // A lone '%' at the very end is kept as it is. "a%%b%U" becomes "a%b": the pair gives one
        // percent sign and "%U" gives nothing.
        if (argument[i] != '%' || i + 1 == argument.size()) {
            out += argument[i];
            continue;
        }
        if (argument[++i] == '%') out += '%';
    }
    return out;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // The regular-file test matters because a folder can pass the X_OK check too.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An absolute path that is an executable file, or a bare name found on PATH.
bool resolves(const std::string& program) {
    if (program.empty()) return false;
    // A relative path with a slash, such as "bin/pavlune", is refused, since its meaning would
    // depend on the working directory.
    if (program.find('/') != std::string::npos) return program[0] == '/' && isExecutableFile(program);
    const char* searchPath = std::getenv("PATH");
    std::stringstream folders(searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty PATH elements, which shells take as the current directory, are skipped.
        if (!folder.empty() && isExecutableFile(folder + "/" + program)) return true;
    }
    return false;
}

bool programResolves(const std::optional<std::string>& value) {
    if (!value) return false;
    auto arguments = XdgAutostartLoginItems::parseExec(*value);
    return arguments && !arguments->empty() && resolves(arguments->front());
}

}  // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::shared_ptr<MainBundle> bundle,
                                               std::optional<std::string> configHome)
    : bundle_(std::move(bundle)), configHome_(std::move(configHome)) {}

std::optional<std::string> XdgAutostartLoginItems::entryPath() const {
    std::optional<std::string> config = configHome_;
    if (!config) {
        // XDG base directory rules ignore a relative XDG_CONFIG_HOME.
        if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/') config = value;
    }
    if (!config) {
        auto home = homeFolder();
        if (!home) return std::nullopt;
        config = *home + "/.config";
    }
    std::string identifier = build::bundleIdentifier;
    if (bundle_) {
        auto own = bundle_->bundleIdentifier();
        // The identifier becomes a file name, so one with a slash would put the entry in another
        // folder. Unusable identifiers leave the built-in one in place.
        if (own && !own->empty() && own->find('/') == std::string::npos && *own != "." && *own != "..") {
            identifier = *own;
        }
    }
    return *config + "/autostart/" + identifier + ".desktop";
}

std::string XdgAutostartLoginItems::executablePath() const {
    // With no bundle the result is "/bin/pavlune", so registerItem() tests for the bundle before
    // using this path.
    auto folder = bundle_ ? bundle_->path() : std::string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/bin/pavlune";
}

// Works in two layers, which parseExec() undoes in reverse order. The argument /opt/a $b needs
// quotes for its space and a backslash before the dollar sign, giving "/opt/a \$b"; the second
// pass doubles that backslash, so the file holds "/opt/a \\$b".
std::string XdgAutostartLoginItems::quoteExecArgument(const std::string& argument) {
    std::string quoted;
    // An empty argument needs quotes, or it would vanish from the command line.
    bool needsQuotes = argument.empty();
    for (char c : argument) needsQuotes = needsQuotes || isReserved(c);
    if (needsQuotes) quoted += '"';
    for (char c : argument) {
        if (c == '%') {
            // Doubled with or without quotes, because a single '%' starts a field code.
            quoted += "%%";
            continue;
        }
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (needsQuotes) quoted += '"';
    // The string-value escapes come on top of the quoting.
    std::string escaped;
    for (char c : quoted) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c; break;
        }
    }
    return escaped;
}

std::optional<std::vector<std::string>> XdgAutostartLoginItems::parseExec(const std::string& value) {
    // The string-value escapes go first, so the loop below sees only the quoting layer.
    auto text = freedesktop::KeyFile::unescape(value);
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty quoted argument from no argument at all: a "" b gives three arguments, while
    // a run of spaces adds none.
    bool inArgument = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inArgument) arguments.push_back(expandFieldCodes(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        // A quoted part joins the text around it, so a"b c"d is the single argument ab cd.
        if (c != '"') {
            current += c;
            continue;
        }
        bool closed = false;
        for (++i; i < text.size(); ++i) {
            char q = text[i];
            if (q == '"') {
                closed = true;
                break;
            }
            // Inside quotes a backslash is dropped only before these four characters; before
            // others it stays as text.
            if (q == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1])) q = text[++i];
            current += q;
        }
        // An unclosed quote spoils the whole value, so the arguments already split are not
        // returned.
        if (!closed) return std::nullopt;
    }
    if (inArgument) arguments.push_back(expandFieldCodes(current));
    return arguments;
}

// status() reads Exec and X-GNOME-Autostart-enabled back, so changes to these keys must be matched
// there.
std::string XdgAutostartLoginItems::entryText(const std::string& executable) {
    return "[" + std::string(entryGroup) + "]\n"
           "Type=Application\n"
           "Name=Pavlune\n"
           "Comment=Grid application switcher\n"
           "Exec=" +
           quoteExecArgument(executable) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Returns an empty string on success and a message for the user otherwise. The bundle and path
// checks come before the first write, so a refusal there leaves an existing entry untouched.
std::string XdgAutostartLoginItems::registerItem() {
    if (!bundle_ || !bundle_->isInstalled()) {
        return "Pavlune is not running from an installed bundle (" + (bundle_ ? bundle_->path() : std::string("?")) +
               "); install Pavlune.app and start bin/pavlune inside it";
    }
    auto executable = executablePath();
    if (executable.front() != '/') return "the bundle path is not absolute: " + executable;
    if (!isExecutableFile(executable)) return "no executable at " + executable;
    // Written correctly, these still fail in practice: GLib and systemd look for the program before
    // undoing "%%", systemd's generator misreads backslashes, and no launcher expects control characters.
    // Refuse rather than report a login item that never starts.
    if (hasUnlaunchableCharacter(executable)) {
        return "the bundle path " + executable +
               " holds '%', '\\' or control characters, which autostart launchers cannot start; "
               "move Pavlune.app to a folder without them";
    }
    auto path = entryPath();
    if (!path) return "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set";
    std::error_code error;
    // Folders that already exist are not an error here.
    fs::create_directories(fs::path(*path).parent_path(), error);
    if (error) return "cannot create " + fs::path(*path).parent_path().string() + ": " + error.message();
    // Readers (the session's autostart) see the old entry or the new one, never a part.
    if (auto failure = posix::AtomicFile::write(*path, entryText(executable), 0644)) {
        return errnoText("cannot " + failure->step + " for " + *path, failure->error);
    }
    return {};
}

std::string XdgAutostartLoginItems::unregisterItem() {
    auto path = entryPath();
    // Without a configuration folder there is no entry to remove, which counts as success.
    if (!path) return {};
    if (::unlink(path->c_str()) != 0) {
        // Saved at once, since building the message could change errno.
        int error = errno;
        // An entry that is already gone is the wanted result, so removing twice succeeds.
        if (error == ENOENT) return {};
        return errnoText("cannot remove " + *path, error);
    }
    posix::AtomicFile::syncFolder(fs::path(*path).parent_path());
    return {};
}

LoginItemStatus XdgAutostartLoginItems::status() {
    if (!bundle_ || !bundle_->isInstalled()) return LoginItemStatus::notFound;
    auto path = entryPath();
    if (!path || ::access(path->c_str(), F_OK) != 0) return LoginItemStatus::notRegistered;
    auto entry = freedesktop::KeyFile::parse(SmallFile::read(*path, maxEntryBytes).bytes());
    // Tested before the program, so an entry that is switched off reports requiresApproval even
    // when its executable is missing.
    if (entry.boolValue(entryGroup, "Hidden") == true || entry.boolValue(entryGroup, "X-GNOME-Autostart-enabled") == false) {
        return LoginItemStatus::requiresApproval;
    }
    // An entry whose program cannot be found, for instance after the bundle was moved, counts as
    // not registered.
    if (!programResolves(entry.rawValue(entryGroup, "Exec"))) return LoginItemStatus::notRegistered;
    // TryExec is optional; only one that is present and does not resolve matters.
    if (auto tryExec = entry.stringValue(entryGroup, "TryExec"); tryExec && !resolves(*tryExec)) {
        return LoginItemStatus::notRegistered;
    }
    return LoginItemStatus::enabled;
}

}  // namespace pavlune::platform::freedesktop
