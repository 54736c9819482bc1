/*
 * Chooses and stores this device's own name, and cleans names received from others before they are
 * shown. Loading tries one source after another and stops at the first that is not empty after
 * bounding. Names for display lose control and direction characters first, then pass through the
 * same bounding as stored names.
 */
#include "discovery/device_name.h"

#include "engine/identity/local_peer.h"
#include "platform/errors.h"
#include "platform/named_channels.h"
#include "platform/network_environment.h"
#include "platform/settings_store.h"

namespace trovane {
namespace {

const QString nameKey = QStringLiteral("display_device_name");

bool isDirectionOverride(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

} // namespace

QCoro::Task<QString> loadDeviceName(const SettingsStore& store, PlatformChannel& device,
                                    const NetworkEnvironment& network)
{
    QString name = boundedDeviceName(store.text(nameKey).value_or(QString()));
    // Tested after trimming, so a stored name of only spaces counts as none and the device channel
    // is asked.
    if (name.isEmpty()) {
        const std::optional<QString> fromChannel = co_await channelDeviceName(device);
        name = boundedDeviceName(fromChannel.value_or(QString()));
    }
    if (name.isEmpty())
        name = boundedDeviceName(network.hostName());
    if (name.isEmpty())
        name = QStringLiteral("Trovane device");
    co_return name;
}

QString saveDeviceName(SettingsStore& store, const QString& name)
{
    const QString stored = boundedDeviceName(name);
    if (!store.setText(nameKey, stored))
        throw SettingsError(QStringLiteral("Could not store the device name."));
    return stored;
}

QString withoutControlCharacters(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    // Going by code points keeps a character outside the 16-bit range, such as an emoji, in one
    // piece.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control) {
            // A line break or tab still separates words; the rest is dropped.
            if (c == U'\n' || c == U'\t' || c == U'\r')
                shown.append(QLatin1Char(' '));
            continue;
        }
        if (isDirectionOverride(c))
            continue;
        shown.append(QString::fromUcs4(&c, 1));
    }
    return shown;
}

QString displaySafeName(const QString& name)
{
    // Line breaks must become spaces before simplified() joins runs of them: "A\r\nB" becomes "A",
    // two spaces, "B", then "A B". Bounding comes last, so removed characters don't use up the
    // length.
    return boundedDeviceName(withoutControlCharacters(name).simplified());
}

} // namespace trovane
