#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace trovane::cli {

// What `trovane-cli --help` prints: every verb, the options, lines of at most 79
// characters so they fit a terminal of 80 columns.
QString programUsage();

// One verb's synopsis and what it does, as `help VERB` and `VERB --help` print it;
// nullopt for a word that is not a verb.
std::optional<QString> verbUsage(const QString& verb);

// The word of `known` that `typed` most likely meant (a slip of one or two letters),
// or nullopt when none is that close.
std::optional<QString> closestWord(const QString& typed, const QStringList& known);

} // namespace trovane::cli
