// A LauncherEntry.Update broadcast as any program on the bus may send it: an id and properties of any type.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/freedesktop/UnityLauncherBadgeSource.h"

using pavlune::platform::freedesktop::UnityLauncherBadgeSource;

namespace {

// Turns raw bytes into an id and a map of properties, passes both to the badge decoder and traps
// if an accepted id lacks its ending. Reader keeps one position that anyValue and the entry point
// move forward in turn, so the order of reads decides what each byte means. It holds only a
// pointer, so the data must outlive it.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T value() {
        // Starts at zero because fewer bytes than T needs may be left: an int with two remaining
        // takes those and keeps zeros in the rest.
        T out{};
        const std::size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
        std::memcpy(&out, data_ + at_, n);
        at_ += n;
        return out;
    }
    QString text() {
        const std::size_t n = std::min<std::size_t>(byte(), size_ - std::min(at_, size_));
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(n));
        at_ += n;
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

QVariant anyValue(Reader& in) {
    switch (in.byte() % 9) {
    case 0: return QVariant::fromValue(in.value<qlonglong>());
    case 1: return QVariant::fromValue(in.value<int>());
    case 2: return QVariant::fromValue(in.value<qulonglong>());
    case 3: return QVariant::fromValue(in.value<double>());
    // Only the low bit counts, as a bool must not be filled from an arbitrary byte.
    case 4: return QVariant::fromValue((in.byte() & 1) != 0);
    case 5: return QVariant::fromValue(in.text());
    case 6: return QVariant::fromValue(QStringList{in.text(), in.text()});
    case 7: return QVariant::fromValue(in.value<quint8>());
    default: return QVariant();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const QString uri = in.text();
    static const char* const keys[] = {"count", "count-visible", "progress", "urgent"};
    QVariantMap properties;
    while (!in.empty()) {
        const std::uint8_t pick = in.byte();
        // Favours the four known keys: 6 gives "progress", while 200 and above read a key from the
        // input.
        const QString key = pick < 200 ? QString::fromLatin1(keys[pick % 4]) : in.text();
        properties.insert(key, anyValue(in));
    }
    if (auto update = UnityLauncherBadgeSource::decodeUpdate(uri, properties)) {
        // The length test comes first, so subtracting 8 cannot wrap around, and it demands a
        // character before ".desktop".
        if (update->id.size() < 9 || update->id.compare(update->id.size() - 8, 8, ".desktop") != 0) __builtin_trap();
    }
    return 0;
}
