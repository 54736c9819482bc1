#pragma once

#include <QString>

#include <functional>

namespace trovane {

// Shortens a file name in the middle so that its start and its extension stay readable:
// "holiday-in-the-mountains-2024.jpeg" becomes "holiday-in-th….jpeg". An extension is
// kept only when it looks like one (at most 9 characters with the dot, no separators);
// otherwise about the first 60 % of the kept characters stay, then "…", then the end.
// `measure` gives a text's width on one line in the font it will be drawn in. Returns
// "…" when nothing fits, and the text unchanged when it fits or the width is unusable.
QString middleEllipsis(const QString& text, qreal availableWidth,
                       const std::function<qreal(const QString&)>& measure);

} // namespace trovane
