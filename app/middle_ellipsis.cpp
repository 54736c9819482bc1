/*
 * Searches by halves for the largest number of kept characters whose shortened text still fits,
 * measuring each candidate as a whole.
 */
#include "app/middle_ellipsis.h"

#include <cmath>

namespace trovane {

namespace {

constexpr qsizetype longestExtension = 9; // the dot included
const QString ellipsis = QStringLiteral("…");

QString extensionOf(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(u'.');
    // A leading dot (".profile") or a final one ("name.") starts no extension.
    if (dot <= 0 || dot == text.size() - 1)
        return {};
    const QString extension = text.mid(dot);
    if (extension.size() > longestExtension || extension.contains(u'/') || extension.contains(u'\\'))
        return {};
    return extension;
}

} // namespace

QString middleEllipsis(const QString& text, qreal availableWidth,
                       const std::function<qreal(const QString&)>& measure)
{
    if (text.isEmpty() || !std::isfinite(availableWidth) || availableWidth <= 0)
        return text;
    if (measure(text) <= availableWidth)
        return text;

    const QString extension = extensionOf(text);
    const QString stem = text.left(text.size() - extension.size());
    const auto candidate = [&](qsizetype kept) {
        if (!extension.isEmpty())
            return stem.left(kept) + ellipsis + extension;
        // Rounding up favours the start: 7 kept characters give 5 in front and 2 behind. With 1 or
        // 2 the front takes them all, hence the case without an end.
        const auto head = static_cast<qsizetype>(std::ceil(kept * 0.6));
        if (kept - head < 1)
            return text.left(head) + ellipsis;
        return text.left(head) + ellipsis + text.right(kept - head);
    };

    QString best = ellipsis;
    qsizetype low = 0;
    qsizetype high = stem.size();
    // Relies on candidates growing wider with each kept character; zero is tried too, leaving the
    // ellipsis and any extension.
    while (high >= low) {
        const qsizetype middle = (low + high) / 2;
        QString shortened = candidate(middle);
        if (measure(shortened) > availableWidth) {
            high = middle - 1;
        } else {
            best = std::move(shortened);
            low = middle + 1;
        }
    }
    return best;
}

} // namespace trovane
