/*
 * Switches starting at log-in on and off by writing or removing a desktop entry file. forProfile()
 * works out the command line and a file name for each profile, entryText() turns them into the
 * entry, and setEnabled() puts it on disk. No on/off flag is kept in memory: enabled() reads the
 * file at each call, so changes made by other programs are seen.
 */
#include "host/login_start.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace trovane {
namespace {

const QString applicationId = QStringLiteral("app.trovane.Trovane");

} // namespace

QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString text = argument;
    // A literal percent sign is doubled everywhere in an Exec line.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    if (!quote)
        return text;
    // Quoting is decided on the original argument but applied to the text with doubled percent
    // signs: a b%c becomes "a b%%c", with the quotes included.
    QString quoted;
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

LoginStart::LoginStart(QString program, QStringList arguments, QString autostartFolder, QString entryName,
                       QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_arguments(std::move(arguments)),
      m_folder(std::move(autostartFolder)), m_entryName(std::move(entryName))
{
}

LoginStart* LoginStart::forProfile(const QString& profileOption, QObject* parent)
{
    QStringList arguments;
    QString name = applicationId;
    if (!profileOption.isEmpty()) {
        // Made absolute because the log-in session may start in another working directory, and so
        // that relative and absolute spellings of one folder give the same hash.
        const QString folder = QDir(profileOption).absolutePath();
        arguments << QStringLiteral("--profile") << folder;
        // The first 8 hex digits of the folder's SHA-256 keep the entries of different profiles in
        // separate files, and the same folder finds its entry again at the next start.
        name += QLatin1Char('-') +
                QString::fromLatin1(
                    QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    }
    arguments << QStringLiteral("--background");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/autostart");
    return new LoginStart(QCoreApplication::applicationFilePath(), arguments, folder,
                          name + QStringLiteral(".desktop"), parent);
}

QString LoginStart::entryPath() const
{
    return m_folder + QLatin1Char('/') + m_entryName;
}

bool LoginStart::enabled() const
{
    QFile file(entryPath());
    // An entry that is missing or cannot be read counts as off.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression hidden(QStringLiteral("^Hidden\\s*=\\s*true\\s*$"),
                                           QRegularExpression::MultilineOption);
    return !hidden.match(QString::fromUtf8(file.readAll())).hasMatch();
}

QString LoginStart::entryText() const
{
    QStringList exec{execArgument(m_program)};
    for (const QString& argument : m_arguments)
        exec.append(execArgument(argument));
    // Both values go into one arg() call, which fills the places in a single pass. With chained
    // calls, a %2 inside the program's path or an argument would be taken for a place to fill.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Trovane\n"
                          "Comment=Receive files from your paired devices from log-in on\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec.join(QLatin1Char(' ')), applicationId);
}

void LoginStart::setEnabled(bool enabled)
{
    // Nothing is written or emitted when the file already says so. A hidden entry counts as off,
    // so switching on replaces it with fresh text that has no Hidden line.
    if (enabled == this->enabled())
        return;
    if (enabled) {
        QDir().mkpath(m_folder);
        QSaveFile file(entryPath());
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure
        // leaves an earlier entry as it was. A folder that mkpath() could not create shows up here
        // as a failed open().
        if (!file.open(QIODevice::WriteOnly) || file.write(entryText().toUtf8()) < 0 || !file.commit()) {
            Q_EMIT failed(file.errorString());
            return;
        }
    } else {
        QFile file(entryPath());
        if (!file.remove()) {
            Q_EMIT failed(file.errorString());
            return;
        }
    }
    Q_EMIT enabledChanged();
}

} // namespace trovane
