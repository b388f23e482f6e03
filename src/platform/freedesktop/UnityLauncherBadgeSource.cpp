// Listening to LauncherEntry.Update broadcasts, merging partial updates, naming applications from desktop files.
#include "platform/freedesktop/UnityLauncherBadgeSource.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <string_view>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/freedesktop/DesktopFileIndex.h"
#include "platform/WindowSubroles.h"

namespace pavlune::platform::freedesktop {
namespace {

const QString unityName = QStringLiteral("com.canonical.Unity");
const QString entryInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString updateMember = QStringLiteral("Update");
const char* const updateSlot = SLOT(update(QString,QVariantMap));
constexpr std::string_view uriScheme = "application://";
constexpr std::string_view desktopSuffix = ".desktop";
// A desktop-file id is a file name; anything longer cannot name an installed application.
constexpr std::size_t maxIdBytes = 255;

// "application://org.foo.Bar.desktop", "org.foo.Bar.desktop" and "org.foo.Bar" all name the same
// entry, keyed as "org.foo.Bar.desktop".
std::optional<std::string> normalizedId(std::string_view text) {
    if (text.substr(0, uriScheme.size()) == uriScheme) text.remove_prefix(uriScheme.size());
    bool hasSuffix = text.size() >= desktopSuffix.size() &&
                     text.substr(text.size() - desktopSuffix.size()) == desktopSuffix;
    std::size_t baseSize = hasSuffix ? text.size() - desktopSuffix.size() : text.size();
    if (baseSize == 0 || baseSize + desktopSuffix.size() > maxIdBytes) return std::nullopt;
    // Ids of entries in sub-folders use '-', so a '/' (or a NUL) never belongs to one.
    if (text.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return std::nullopt;
    std::string id(text);
    if (!hasSuffix) id.append(desktopSuffix);
    return id;
}

std::optional<std::string> normalizedId(const QString& appUri) {
    // Each UTF-16 unit takes at least one UTF-8 byte: a huge string is dropped before converting it.
    if (static_cast<std::size_t>(appUri.size()) > uriScheme.size() + maxIdBytes) return std::nullopt;
    QByteArray utf8 = appUri.toUtf8();
    return normalizedId(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// libunity sends int64; other emitters use int32. Any other integer, or a finite double in range,
// is taken too; strings, booleans and containers are not counts.
std::optional<std::int64_t> countOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        auto count = value.toULongLong();
        if (count > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(count);
    }
    case QMetaType::Double: {
        double count = value.toDouble();
        // 2^63 is exactly representable; anything at or beyond it would overflow the cast.
        if (!std::isfinite(count) || std::fabs(count) >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(count);
    }
    default:
        return std::nullopt;
    }
}

// QtDBus delivers signals to slots only; this object turns them into a callback.
class LauncherEntryListener : public QObject {
    Q_OBJECT
public:
    std::function<void(const QString&, const QVariantMap&)> onUpdate;

public slots:
    void update(const QString& appUri, const QVariantMap& properties) {
        if (onUpdate) onUpdate(appUri, properties);
    }
};

std::atomic<int> connectionSerial{0};

}  // namespace

struct UnityLauncherBadgeSource::Impl {
    struct Entry {
        std::optional<std::int64_t> count;
        bool countVisible = false;  // libunity's default: a count shows only once asked to
        std::list<std::string>::iterator place;
    };

    QDBusConnection connection{QString()};
    QString privateConnectionName;  // set when we opened a connection of our own
    std::unique_ptr<LauncherEntryListener> listener;
    std::shared_ptr<DesktopFileIndex> desktopFiles;
    std::vector<std::string> locales;
    std::size_t maxTrackedApps = 1;
    std::list<std::string> order;  // least recently updated first
    std::unordered_map<std::string, Entry> entries;

    void update(const QString& appUri, const QVariantMap& properties);
    Entry& touch(const std::string& id);
    std::optional<std::string> nameOf(const std::string& id) const;
};

UnityLauncherBadgeSource::Options UnityLauncherBadgeSource::Options::fromEnvironment() {
    Options options;
    options.applicationDirs = DesktopFileIndex::defaultApplicationDirs();
    options.locales = DesktopEntry::environmentLocales();
    return options;
}

UnityLauncherBadgeSource::UnityLauncherBadgeSource(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.desktopFiles = options.desktopFiles ? options.desktopFiles
                                             : std::make_shared<DesktopFileIndex>(options.applicationDirs);
    impl.locales = std::move(options.locales);
    impl.maxTrackedApps = std::max<std::size_t>(1, options.maxTrackedApps);

    if (options.busAddress.empty()) {
        impl.connection = QDBusConnection::sessionBus();
    } else {
        impl.privateConnectionName = QStringLiteral("pavlune-launcher-badges-%1").arg(++connectionSerial);
        impl.connection = QDBusConnection::connectToBus(QString::fromStdString(options.busAddress),
                                                        impl.privateConnectionName);
    }
    if (!impl.connection.isConnected()) return;

    impl.listener = std::make_unique<LauncherEntryListener>();
    impl.listener->onUpdate = [&impl](const QString& appUri, const QVariantMap& properties) {
        impl.update(appUri, properties);
    };
    // Any sender, any path: each application picks its own object path.
    if (!impl.connection.connect(QString(), QString(), entryInterface, updateMember, impl.listener.get(), updateSlot)) {
        impl.listener.reset();  // a bus we cannot hear is one we cannot read
        return;
    }

    // Subscribed first, so nothing sent in answer to our taking the name is missed. A launcher
    // that starts later may take the name over; we keep listening either way.
    auto* bus = impl.connection.interface();
    auto reply = bus ? bus->registerService(unityName, QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::AllowReplacement)
                     : QDBusReply<QDBusConnectionInterface::RegisterServiceReply>();
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        platform::log("[Pavlune] The name com.canonical.Unity is owned by another process; "
                      "listening for launcher badges anyway");
    }
}

UnityLauncherBadgeSource::~UnityLauncherBadgeSource() {
    Impl& impl = *impl_;
    if (impl.listener) {
        impl.connection.disconnect(QString(), QString(), entryInterface, updateMember, impl.listener.get(), updateSlot);
        // Given back at once (a closing connection frees it only once the bus notices), and the
        // shared session connection outlives us anyway.
        if (ownsUnityName()) {
            impl.connection.interface()->unregisterService(unityName);
        }
        impl.listener.reset();
    }
    impl.connection = QDBusConnection(QString());
    if (!impl.privateConnectionName.isEmpty()) QDBusConnection::disconnectFromBus(impl.privateConnectionName);
}

bool UnityLauncherBadgeSource::isConnected() const { return impl_->listener && impl_->connection.isConnected(); }

bool UnityLauncherBadgeSource::ownsUnityName() const {
    if (!isConnected()) return false;
    auto* bus = impl_->connection.interface();
    if (!bus) return false;
    auto owner = bus->serviceOwner(unityName);
    return owner.isValid() && owner.value() == impl_->connection.baseService();
}

std::optional<UnityLauncherBadgeSource::CountUpdate> UnityLauncherBadgeSource::decodeUpdate(
    const QString& appUri, const QVariantMap& properties) {
    auto id = normalizedId(appUri);
    if (!id) return std::nullopt;
    CountUpdate update{*id, std::nullopt, std::nullopt};
    if (auto found = properties.constFind(QStringLiteral("count")); found != properties.constEnd()) {
        update.count = countOf(*found);
    }
    if (auto found = properties.constFind(QStringLiteral("count-visible")); found != properties.constEnd()) {
        if (found->typeId() == QMetaType::Bool) update.visible = found->toBool();
    }
    // Updates carry only what changed (progress, urgency...); those without a count part are no news to us.
    if (!update.count && !update.visible) return std::nullopt;
    return update;
}

void UnityLauncherBadgeSource::Impl::update(const QString& appUri, const QVariantMap& properties) {
    auto decoded = decodeUpdate(appUri, properties);
    if (!decoded) return;
    Entry& entry = touch(decoded->id);
    if (decoded->count) entry.count = *decoded->count;
    if (decoded->visible) entry.countVisible = *decoded->visible;
}

UnityLauncherBadgeSource::Impl::Entry& UnityLauncherBadgeSource::Impl::touch(const std::string& id) {
    if (auto found = entries.find(id); found != entries.end()) {
        order.splice(order.end(), order, found->second.place);
        return found->second;
    }
    while (entries.size() >= maxTrackedApps && !order.empty()) {
        entries.erase(order.front());
        order.pop_front();
    }
    order.push_back(id);
    Entry& entry = entries[id];
    entry.place = std::prev(order.end());
    return entry;
}

std::optional<std::string> UnityLauncherBadgeSource::Impl::nameOf(const std::string& id) const {
    auto app = desktopFiles->byId(id);
    if (!app) return std::nullopt;
    return app->entry.name(locales);
}

std::optional<std::vector<DockItem>> UnityLauncherBadgeSource::items() {
    if (!isConnected()) return std::nullopt;
    std::vector<DockItem> result;
    bool indexChecked = false;
    for (const auto& id : impl_->order) {
        const auto& entry = impl_->entries.at(id);
        if (!entry.countVisible) continue;
        // Only touch the disk when there is something to name.
        if (!indexChecked) {
            impl_->desktopFiles->refreshIfChanged();
            indexChecked = true;
        }
        DockItem item;
        item.subrole = subroles::applicationDockItem;
        if (entry.count && *entry.count > 0) item.label = std::to_string(*entry.count);
        // No installed entry: no title, and the reader skips the item.
        item.title = impl_->nameOf(id);
        result.push_back(std::move(item));
    }
    return result;
}

std::optional<std::string> UnityLauncherBadgeSource::bundleDisplayName(const std::string& bundleIdentifier) {
    auto id = normalizedId(std::string_view(bundleIdentifier));
    if (!id) return std::nullopt;
    impl_->desktopFiles->refreshIfChanged();
    return impl_->nameOf(*id);
}

}  // namespace pavlune::platform::freedesktop

#include "UnityLauncherBadgeSource.moc"
