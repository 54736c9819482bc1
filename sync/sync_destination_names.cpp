#include "sync/sync_destination_names.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
    return distinctDestinationPaths(
        relativePaths.size(), [&](qsizetype i) { return relativePaths[i]; }, rules);
}

namespace {

// Texts kept as UTF-8 one after another: a source of 100,000 files holds each
// place once, in a few megabytes, where a table of strings took ten times more.
class PackedTexts final
{
public:
    void append(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        m_spans.push_back({quint32(m_bytes.size()), quint32(utf8.size())});
        m_bytes.append(utf8.constData(), size_t(utf8.size()));
    }
    std::string_view at(size_t i) const
    {
        return std::string_view(m_bytes).substr(m_spans[i].start, m_spans[i].length);
    }
    size_t size() const { return m_spans.size(); }

private:
    struct Span
    {
        quint32 start;
        quint32 length;
    };
    std::string m_bytes;
    std::vector<Span> m_spans;
};

// The positions of `texts` in the order of their texts (then of their positions).
std::vector<quint32> sortedOrder(const PackedTexts& texts)
{
    std::vector<quint32> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = quint32(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](quint32 a, quint32 b) { return texts.at(a) < texts.at(b); });
    return order;
}

bool holds(const PackedTexts& texts, const std::vector<quint32>& order, std::string_view text)
{
    const auto it =
        std::lower_bound(order.cbegin(), order.cend(), text,
                         [&](quint32 i, std::string_view wanted) { return texts.at(i) < wanted; });
    return it != order.cend() && texts.at(*it) == text;
}

} // namespace

QHash<qsizetype, QString> distinctDestinationPaths(qsizetype count,
                                                   const std::function<QString(qsizetype)>& relativePathAt,
                                                   NamingRules rules)
{
    // Two places are one file at the destination when their keys are equal.
    const auto key = [rules](const QString& place) {
        return rules == NamingRules::Windows ? place.toCaseFolded() : place;
    };
    PackedTexts places;                               // where the receiver puts each file
    PackedTexts keys;                                 // and the keys of those places
    PackedTexts folders;                              // the keys of the folders above them
    std::vector<bool> ownNames(size_t(count), false); // the place is the file's own path
    for (qsizetype i = 0; i < count; ++i) {
        const QString path = relativePathAt(i);
        const QString place = receiverPlace(path, rules);
        places.append(place);
        keys.append(key(place));
        for (qsizetype slash = place.indexOf(QLatin1Char('/')); slash >= 0;
             slash = place.indexOf(QLatin1Char('/'), slash + 1))
            folders.append(key(place.left(slash)));
        ownNames[size_t(i)] = place == QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    const std::vector<quint32> byKey = sortedOrder(keys);
    const std::vector<quint32> byFolder = sortedOrder(folders);
    // The file that stays at each shared place: the first whose own path it is,
    // else the first in listing order. Every other file of the place moves.
    std::vector<bool> moves(size_t(count), true);
    for (size_t first = 0; first < byKey.size();) {
        size_t end = first + 1;
        while (end < byKey.size() && keys.at(byKey[end]) == keys.at(byKey[first]))
            ++end;
        quint32 keeper = byKey[first];
        for (size_t i = first; i < end; ++i) {
            if (ownNames[byKey[i]]) {
                keeper = byKey[i];
                break;
            }
        }
        // A file whose place is a folder of others' moves too: the two could not both be written.
        if (!holds(folders, byFolder, keys.at(keeper)))
            moves[keeper] = false;
        first = end;
    }
    std::unordered_set<std::string> numbered; // the places given to files that moved
    const auto taken = [&](const QString& place) {
        const QByteArray text = key(place).toUtf8();
        const std::string_view view(text.constData(), size_t(text.size()));
        return holds(keys, byKey, view) || holds(folders, byFolder, view) ||
               numbered.contains(std::string(view));
    };
    QHash<qsizetype, QString> moved;
    QHash<QString, int> nextNumber; // so a place shared by thousands is numbered in one pass
    for (qsizetype i = 0; i < count; ++i) {
        if (!moves[size_t(i)])
            continue;
        const std::string_view utf8 = places.at(size_t(i));
        const QString place = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        const QString placeKey = key(place);
        auto counter = nextNumber.find(placeKey);
        if (counter == nextNumber.end())
            counter = nextNumber.insert(placeKey, 2);
        int& number = *counter;
        QString free = numberedPlace(place, number++);
        while (taken(free))
            free = numberedPlace(place, number++);
        numbered.insert(key(free).toStdString());
        moved.insert(i, asRecordPath(free));
    }
    return moved;
}

} // namespace trovane
