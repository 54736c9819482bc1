#pragma once

#include <QObject>
#include <QStringList>

namespace trovane {

// "Start at log-in": an XDG autostart entry that starts this program (with its
// profile) in the background when the person logs in. The entry is the state:
// written when switched on, removed when switched off, so a desktop's own settings
// panel and this switch always agree.
class LoginStart final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    // `arguments` come after the program in the entry's Exec line; `autostartFolder`
    // is where desktops look ($XDG_CONFIG_HOME/autostart); `entryName` the file's name.
    LoginStart(QString program, QStringList arguments, QString autostartFolder, QString entryName,
               QObject* parent = nullptr);

    // The entry for this program and profile in the person's autostart folder. The
    // default profile's entry carries the desktop entry's own name; another profile's
    // carries a suffix of its own, so each profile can start at log-in.
    static LoginStart* forProfile(const QString& profileOption, QObject* parent = nullptr);

    QString entryPath() const;
    // The entry exists and is not hidden (a desktop's panel switches it off so).
    bool enabled() const;
    void setEnabled(bool enabled);
    // The entry's text.
    QString entryText() const;

Q_SIGNALS:
    void enabledChanged();
    // Writing or removing the entry failed; `error` says why.
    void failed(const QString& error);

private:
    QString m_program;
    QStringList m_arguments;
    QString m_folder;
    QString m_entryName;
};

// One argument of a desktop entry's Exec line, quoted where the entry format asks it.
QString execArgument(const QString& argument);

} // namespace trovane
