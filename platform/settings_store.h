#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace trovane {

// The per-user key-value store of texts, booleans and text lists. Reads are
// lenient: a value stored under another type reads as absent. Reads of a store
// that cannot be read throw SettingsError; every write reports whether it took.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<QString> text(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    virtual std::optional<QStringList> textList(const QString& key) const = 0;
    virtual QStringList keys() const = 0;

    [[nodiscard]] virtual bool setText(const QString& key, const QString& value) = 0;
    [[nodiscard]] virtual bool setBoolean(const QString& key, bool value) = 0;
    [[nodiscard]] virtual bool setTextList(const QString& key, const QStringList& value) = 0;
    [[nodiscard]] virtual bool remove(const QString& key) = 0;
};

} // namespace trovane
