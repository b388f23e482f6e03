// Launcher badges from Unity LauncherEntry signals on the session bus, named after their desktop entries.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DockBadgeSource.h"

namespace pavlune::platform::freedesktop {

class DesktopFileIndex;

// Applications announce their counts with com.canonical.Unity.LauncherEntry.Update(s app_uri,
// a{sv} properties) broadcasts; we keep the latest merged state of each and list the visible ones
// as launcher items titled with the desktop entry's Name.
//
// Threading: make, use and destroy it on the main thread, after the QCoreApplication exists. The
// bus's signals arrive as queued events on that same thread, so the state needs no lock; items()
// and bundleDisplayName() are called there too (by Tallwick's timer and the switcher's show step).
class UnityLauncherBadgeSource : public DockBadgeSource {
public:
    struct Options {
        std::string busAddress;  // empty: the session bus ($DBUS_SESSION_BUS_ADDRESS)
        std::vector<std::string> applicationDirs;
        std::vector<std::string> locales;
        // An index shared with the workspace; one over applicationDirs is made when absent.
        std::shared_ptr<DesktopFileIndex> desktopFiles;
        // Senders may invent ids without end; past this many the least recently updated is dropped.
        std::size_t maxTrackedApps = 512;
        static Options fromEnvironment();
    };

    explicit UnityLauncherBadgeSource(Options options = Options::fromEnvironment());
    ~UnityLauncherBadgeSource() override;
    UnityLauncherBadgeSource(const UnityLauncherBadgeSource&) = delete;
    UnityLauncherBadgeSource& operator=(const UnityLauncherBadgeSource&) = delete;

    // False when no bus could be reached, or the bus has gone away since.
    bool isConnected() const;
    // True when we hold com.canonical.Unity (some emitters only send while it has an owner).
    bool ownsUnityName() const;

    // One application item per tracked application whose count is visible, least recently
    // updated first; the label is the count when positive. Nothing without a bus.
    std::optional<std::vector<DockItem>> items() override;
    // The desktop entry's Name for a desktop-file id (with or without ".desktop").
    std::optional<std::string> bundleDisplayName(const std::string& bundleIdentifier) override;

    // What one Update broadcast says about a count, read from whatever a sender put in it.
    struct CountUpdate {
        std::string id;  // the desktop-file id, "….desktop"
        std::optional<std::int64_t> count;
        std::optional<bool> visible;
    };
    // Nothing for an id that names no desktop file, or an update without a count part.
    static std::optional<CountUpdate> decodeUpdate(const QString& appUri, const QVariantMap& properties);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pavlune::platform::freedesktop
