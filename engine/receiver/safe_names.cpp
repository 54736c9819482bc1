/*
 * Turns a file's given path, folder and fallback name into one relative path of filtered pieces.
 * safeRelativePath cuts the path, filters and then tests each piece, falls back when none is left,
 * puts the folder in front and applies the Windows rules last. That order matters, because
 * filtering can itself produce an empty or dot name.
 */
#include "engine/receiver/safe_names.h"

#include <QRegularExpression>
#include <QStringList>

namespace trovane {
namespace {

bool allowed(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '_' || u == ' ' || u == '-';
}

bool usablePiece(const QString& piece)
{
    return !piece.isEmpty() && piece != QLatin1String(".") && piece != QLatin1String("..");
}

NamingRules platformRules()
{
#ifdef Q_OS_WIN
    return NamingRules::Windows;
#else
    return NamingRules::Posix;
#endif
}

} // namespace

QString safeFileName(const QString& name)
{
    QString result = name;
    for (QChar& c : result) {
        if (!allowed(c))
            c = QLatin1Char('_');
    }
    // Trimming after the replacement removes only spaces: a leading tab is already "_" and stays.
    return result.trimmed();
}

QString windowsSafePiece(const QString& piece)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString result = piece;
    // "con.txt" becomes "_con.txt"; "console" does not match, since only a dot may follow the
    // device name.
    if (reserved.match(result).hasMatch())
        result.prepend(QLatin1Char('_'));
    if (result.endsWith(QLatin1Char('.')) || result.endsWith(QLatin1Char(' ')))
        result.append(QLatin1Char('_'));
    return result;
}

QString safeRelativePath(const QString& relativePath, const QString& folder, const QString& fallbackName,
                         NamingRules rules)
{
    // Split at every slash and backslash; the empty pieces between two of them
    // are dropped below with the other unusable ones.
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the last piece is closed too.
    for (qsizetype i = 0; i <= relativePath.size(); ++i) {
        if (i < relativePath.size() && relativePath[i] != QLatin1Char('/') &&
            relativePath[i] != QLatin1Char('\\'))
            continue;
        // Filtered before the test: " .. " turns into ".." only here, and must then be dropped.
        const QString piece = safeFileName(relativePath.mid(start, i - start));
        if (usablePiece(piece))
            pieces.append(piece);
        start = i + 1;
    }
    if (pieces.isEmpty()) {
        // The fallback is not split, so "a/b" gives the single name "a_b".
        const QString fallback = safeFileName(fallbackName);
        pieces.append(usablePiece(fallback) ? fallback : QStringLiteral("file"));
    }
    const QString safeFolder = safeFileName(folder);
    if (usablePiece(safeFolder))
        pieces.prepend(safeFolder);
    if (rules == NamingRules::Windows) {
        // The folder is already in front, so it is covered too; "..." passes usablePiece and
        // becomes "..._" here.
        for (QString& piece : pieces)
            piece = windowsSafePiece(piece);
    }
    // "/" on Windows too: the receiver opens the path piece by piece at "/", as Qt
    // names paths on every system; Windows takes either separator.
    return pieces.join(QLatin1Char('/'));
}

QString safeRelativePath(const QString& relativePath, const QString& folder, const QString& fallbackName)
{
    return safeRelativePath(relativePath, folder, fallbackName, platformRules());
}

} // namespace trovane
