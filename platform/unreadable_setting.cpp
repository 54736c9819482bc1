/*
 * Moves a setting that could not be read to a spare key and words the message that says where it
 * went. The copy is written before the original is removed, so a failure at either step loses
 * nothing.
 */
#include "platform/unreadable_setting.h"

#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/settings_store.h"

namespace trovane {

QString setAsideUnreadable(SettingsStore& store, const QString& key, const QString& text,
                           const QDateTime& now)
{
    const QString base =
        key + QStringLiteral("_unreadable_") + now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = base;
    // A taken key leads to the next suffix, so values set aside within the same second keep
    // separate copies: the first has no suffix, the second gets "_2", the third "_3".
    for (int suffix = 2; store.text(aside); ++suffix)
        aside = base + QStringLiteral("_%1").arg(suffix);
    if (!store.setText(aside, text))
        throw SettingsError(
            QStringLiteral("The settings store did not take a copy of the unreadable \"%1\", so it "
                           "is left in place and not written over.")
                .arg(key));
    // The copy is safe; should the removal fail, the next save replaces the
    // original and the copy stays.
    if (!store.remove(key))
        logDiagnostic(
            QStringLiteral("Trovane could not remove the unreadable \"%1\" after keeping it as \"%2\".")
                .arg(key, aside));
    return aside;
}

QString setAsideExplanation(const QString& reason, const QString& keptUnder)
{
    return QStringLiteral("%1 What it held is kept in the settings under \"%2\".").arg(reason, keptUnder);
}

} // namespace trovane
