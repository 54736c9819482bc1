#include "sync/sync_destination_names.h"

#include <QSet>

namespace trovane {
namespace {

// Where the receiver puts a file, pieces joined with "/".
QString receiverPlace(const QString& relativePath, NamingRules rules)
{
    const QString fallback = relativePath.mid(relativePath.lastIndexOf(QLatin1Char('/')) + 1);
    return safeRelativePath(relativePath, QString(), fallback, rules);
}

// The same place under the receiver's own separator, as a Sync record writes it.
QString asRecordPath(const QString& place)
{
    QString path = place;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

// "dir/name n.ext": the number goes before the last extension, as a person
// would number copies, in characters the receiver keeps; a name starting with
// its only "." keeps it whole.
QString numberedPlace(const QString& place, int number)
{
    const qsizetype slash = place.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = place.lastIndexOf(QLatin1Char('.'));
    const qsizetype cut = dot > slash + 1 ? dot : place.size();
    return place.left(cut) + QStringLiteral(" %1").arg(number) + place.mid(cut);
}

} // namespace

NamingRules namingRulesOf(const QString& platform)
{
    return platform.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0 ? NamingRules::Windows
                                                                                : NamingRules::Posix;
}

QHash<qsizetype, QString> distinctDestinationPaths(const QList<QString>& relativePaths, NamingRules rules)
{
    // Two places are one file at the destination when their keys are equal.
    const auto key = [rules](const QString& place) {
        return rules == NamingRules::Windows ? place.toCaseFolded() : place;
    };
    QList<QString> places;
    places.reserve(relativePaths.size());
    QSet<QString> folders;
    QHash<QString, qsizetype> keeper; // place -> the file that stays there
    QSet<QString> ownNames;           // places some file already carries as its own path
    for (qsizetype i = 0; i < relativePaths.size(); ++i) {
        const QString place = receiverPlace(relativePaths[i], rules);
        places.append(place);
        const QString placeKey = key(place);
        for (qsizetype slash = place.indexOf(QLatin1Char('/')); slash >= 0;
             slash = place.indexOf(QLatin1Char('/'), slash + 1))
            folders.insert(key(place.left(slash)));
        const bool ownName = place == QString(relativePaths[i]).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!keeper.contains(placeKey) || (ownName && !ownNames.contains(placeKey)))
            keeper.insert(placeKey, i);
        if (ownName)
            ownNames.insert(placeKey);
    }
    QSet<QString> taken = folders;
    for (const QString& place : std::as_const(places))
        taken.insert(key(place));
    QHash<qsizetype, QString> moved;
    QHash<QString, int> nextNumber; // so a place shared by thousands is numbered in one pass
    for (qsizetype i = 0; i < places.size(); ++i) {
        const QString& place = places[i];
        const QString placeKey = key(place);
        // A file whose place is a folder of others' moves too: the two could not both be written.
        if (keeper.value(placeKey) == i && !folders.contains(placeKey))
            continue;
        auto counter = nextNumber.find(placeKey);
        if (counter == nextNumber.end())
            counter = nextNumber.insert(placeKey, 2);
        int& number = *counter;
        QString free = numberedPlace(place, number++);
        while (taken.contains(key(free)))
            free = numberedPlace(place, number++);
        taken.insert(key(free));
        moved.insert(i, asRecordPath(free));
    }
    return moved;
}

} // namespace trovane
