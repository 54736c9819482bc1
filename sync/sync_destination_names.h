#pragma once

#include "engine/receiver/safe_names.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace trovane {

// A receiver keeps only letters, digits and a few marks of every name it stores
// and replaces the rest, so "résumé.txt" and "rèsumè.txt" (or "写真.txt" and
// "動画.txt") would land on one file there and overwrite each other. Given a
// whole source's relative paths in listing order, this names the files that
// must go elsewhere: by position, the relative path to send in place of theirs.
// Each new place is a name the receiver keeps as it is, "name 2.ext",
// "name 3.ext", … next to the shared one, free among all the source's places
// (files and the folders above them). The file keeping the shared place is the
// one whose own path is already that place, else the first in listing order,
// so every run over the same source chooses the same places and finds what the
// last run sent. A Windows destination also stores names that differ only in
// letter case on one file (and gives device names a form of their own), so
// under its rules places are told apart without regard to case.
QHash<qsizetype, QString> distinctDestinationPaths(const QList<QString>& relativePaths,
                                                   NamingRules rules = NamingRules::Posix);
// The same for `count` paths made one at a time, so that a large source's
// paths are never all held as texts at once.
QHash<qsizetype, QString> distinctDestinationPaths(qsizetype count,
                                                   const std::function<QString(qsizetype)>& relativePathAt,
                                                   NamingRules rules);

// The naming rules of a receiver by the platform its peer record names.
NamingRules namingRulesOf(const QString& platform);

} // namespace trovane
