// Scanning the XDG applications folders and matching windows to desktop entries.
#include "platform/freedesktop/DesktopFileIndex.h"

#include "platform/SmallFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace pavlune::platform::freedesktop {
namespace {

// Scans a priority list of applications folders into two maps, one by desktop-file id and one by
// StartupWMClass, and looks windows up in them. Construction scans nothing: refreshIfChanged has
// to run before byId, byStartupWMClass or match can find an entry, and again to notice later
// installs. It compares the folders' modification times with those of the last scan and rebuilds
// both maps when they differ. One mutex guards the maps and the times; the public lookups take it,
// and the private helpers expect it to be held already.
constexpr int maxDepth = 3;
constexpr std::size_t maxFileBytes = 256 * 1024;
constexpr std::size_t maxFiles = 20000;

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return (v && *v) ? std::string(v) : fallback;
}

std::vector<std::string> dataDirs() {
    std::vector<std::string> dirs;
    std::string home = envOr("HOME", "");
    dirs.push_back(envOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share"));
    std::stringstream list(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    for (std::string item; std::getline(list, item, ':');) {
        if (!item.empty()) dirs.push_back(item);
    }
    // With neither XDG_DATA_HOME nor HOME set, the first item is an empty string; left in, it
    // would turn into the root folders /applications and /icons.
    dirs.erase(std::remove(dirs.begin(), dirs.end(), std::string()), dirs.end());
    return dirs;
}

std::optional<long long> mtimeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // Nanoseconds in one number, so two changes within the same second still differ: 5 s and 7 ns
    // give 5000000007.
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Goes as deep as the scan reads files, the top folder being depth 0, so that a new file in a
// subfolder is noticed through that subfolder's own time.
void collectFolders(const fs::path& dir, int depth, std::vector<std::string>& out) {
    out.push_back(dir.string());
    if (depth >= maxDepth) return;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !ec) collectFolders(it->path(), depth + 1, out);
    }
}

std::string lowerDashed(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        // tolower is undefined for negative values, which bytes of UTF-8 text can be where char is
        // signed.
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string withSuffix(const std::string& name) {
    const std::string suffix = ".desktop";
    // "org.kde.dolphin" gains the suffix, "org.kde.dolphin.desktop" stays as it is.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return name;
    }
    return name + suffix;
}

}  // namespace

DesktopFileIndex::DesktopFileIndex(std::vector<std::string> applicationDirs) : dirs_(std::move(applicationDirs)) {}

std::vector<std::string> DesktopFileIndex::defaultApplicationDirs() {
    std::vector<std::string> dirs;
    for (const auto& d : dataDirs()) dirs.push_back(d + "/applications");
    return dirs;
}

std::vector<std::string> DesktopFileIndex::defaultIconBaseDirs() {
    std::vector<std::string> dirs;
    auto data = dataDirs();
    if (!data.empty()) dirs.push_back(data.front() + "/icons");
    std::string home = envOr("HOME", "");
    if (!home.empty()) dirs.push_back(home + "/.icons");
    for (std::size_t i = 1; i < data.size(); ++i) dirs.push_back(data[i] + "/icons");
    return dirs;
}

// Costs one stat per known folder and lists none of them. A new subfolder needs no entry here,
// because creating it changes the time of its parent.
std::map<std::string, std::optional<long long>> DesktopFileIndex::currentStamps() const {
    std::map<std::string, std::optional<long long>> stamps;
    for (const auto& [folder, _] : stamps_) stamps[folder] = mtimeOf(folder);
    for (const auto& dir : dirs_) stamps[dir] = mtimeOf(dir);
    return stamps;
}

void DesktopFileIndex::refreshIfChanged() {
    std::lock_guard lock(mutex_);
    // A folder that vanished compares as nothing against its old time, and one that appeared as a
    // time against nothing, so both lead to a rescan.
    if (scanned_ && currentStamps() == stamps_) return;
    scanLocked();
}

// The caller holds mutex_. Results are gathered in locals and moved into the members at the end,
// so an exception on the way leaves the previous index in place.
void DesktopFileIndex::scanLocked() {
    std::map<std::string, AppRef> byId;
    std::set<std::string> seenIds;  // hidden entries shadow lower ones too
    std::map<std::string, AppRef> byWmClass;
    std::map<std::string, std::optional<long long>> stamps;
    std::size_t files = 0;

    for (const auto& dir : dirs_) {
        stamps[dir] = mtimeOf(dir);
        // The empty stamp stays recorded, so the folder is picked up once it is created.
        if (!stamps[dir]) continue;
        std::vector<std::string> folders;
        collectFolders(dir, 0, folders);
        // Times are taken before the files are listed and read: a change made during the scan then
        // shows up as a newer time at the next refresh.
        for (const auto& folder : folders) stamps[folder] = mtimeOf(folder);

        std::vector<fs::path> desktopFiles;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            // Entries directly in `dir` have depth 0, so a/b/c/x.desktop at depth 3 is read and
            // a/b/c/d/x.desktop at depth 4 is not. This limit has to agree with collectFolders.
            if (it.depth() > maxDepth) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->path().extension() == ".desktop" && it->is_regular_file(ec) && !ec) {
                desktopFiles.push_back(it->path());
            }
            if (desktopFiles.size() + files >= maxFiles) break;
        }
        // Directory order is unspecified; sorting makes the winner among equal ids or equal
        // StartupWMClass values the same on each scan.
        std::sort(desktopFiles.begin(), desktopFiles.end());
        files += desktopFiles.size();

        for (const auto& path : desktopFiles) {
            // The id is the path below `dir` with slashes as dashes: kde/foo.desktop becomes
            // "kde-foo.desktop".
            std::string id = path.lexically_relative(dir).generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            // The id is claimed before the file is read, so an entry that is hidden, unreadable or
            // not an application still masks the same id in later folders.
            if (!seenIds.insert(id).second) continue;
            auto text = SmallFile::read(path, maxFileBytes).takeBytes();
            if (!text) continue;
            auto entry = DesktopEntry::parse(*text);
            if (!entry || entry->isHidden() || entry->type().value_or("") != "Application") continue;
            auto app = std::make_shared<const App>(App{id, path.string(), std::move(*entry)});
            byId.emplace(id, app);
            // try_emplace keeps the first entry for a class, which is the one from the folder of
            // higher priority.
            if (auto wmClass = app->entry.startupWMClass()) byWmClass.try_emplace(*wmClass, app);
        }
    }
    byId_ = std::move(byId);
    byWmClass_ = std::move(byWmClass);
    stamps_ = std::move(stamps);
    scanned_ = true;
}

DesktopFileIndex::AppRef DesktopFileIndex::byIdLocked(const std::string& id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

DesktopFileIndex::AppRef DesktopFileIndex::byStartupWMClassLocked(const std::string& wmClass) const {
    if (wmClass.empty()) return nullptr;
    auto it = byWmClass_.find(wmClass);
    return it == byWmClass_.end() ? nullptr : it->second;
}

DesktopFileIndex::AppRef DesktopFileIndex::byId(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return byIdLocked(id);
}

DesktopFileIndex::AppRef DesktopFileIndex::byStartupWMClass(const std::string& wmClass) const {
    std::lock_guard lock(mutex_);
    return byStartupWMClassLocked(wmClass);
}

// Holds the lock across all the attempts, so they see one and the same scan. It calls the Locked
// helpers because std::mutex cannot be taken twice by one thread. The returned reference stays
// valid after a rescan replaces the maps.
DesktopFileIndex::AppRef DesktopFileIndex::match(const WindowIdentity& window) const {
    std::lock_guard lock(mutex_);
    if (auto app = byStartupWMClassLocked(window.wmInstance)) return app;
    if (auto app = byStartupWMClassLocked(window.wmClass)) return app;
    for (const auto* name : {&window.wmInstance, &window.wmClass}) {
        if (name->empty()) continue;
        if (auto app = byIdLocked(*name + ".desktop")) return app;
        // "Foo Bar" is tried as "Foo Bar.desktop" and then as "foo-bar.desktop".
        if (auto app = byIdLocked(lowerDashed(*name) + ".desktop")) return app;
    }
    if (window.gtkApplicationId && !window.gtkApplicationId->empty()) {
        if (auto app = byIdLocked(*window.gtkApplicationId + ".desktop")) return app;
    }
    if (window.kdeDesktopFile && !window.kdeDesktopFile->empty()) {
        // KDE may give a bare name or a full path.
        std::string name = fs::path(*window.kdeDesktopFile).filename().string();
        if (auto app = byIdLocked(withSuffix(name))) return app;
    }
    return nullptr;
}

}  // namespace pavlune::platform::freedesktop
