/*
 * Reads the device id, making a new one when it is missing or empty. The write happens even for an
 * existing id, so a store that refuses it fails here.
 */
#include "engine/identity/device_id.h"

#include "platform/errors.h"
#include "platform/settings_store.h"

#include <QUuid>

namespace trovane {

QString loadDeviceId(SettingsStore& store)
{
    const QString key = QStringLiteral("device_id");
    QString id = store.text(key).value_or(QString());
    if (id.isEmpty())
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!store.setText(key, id))
        throw SettingsError(QStringLiteral("Could not store the device id."));
    return id;
}

} // namespace trovane
