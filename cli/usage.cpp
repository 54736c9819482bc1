/*
 * Builds the help texts from one table of verbs and finds the known word nearest to a mistyped
 * one. programUsage() and verbUsage() both pass table entries to writeEntry(), which prints the
 * synopses on the left and the summary, broken up by wrapped(), in a column of its own.
 * closestWord() is separate from the table: it scores the words its caller passes with
 * slipsBetween(). Only the table outlives a call, and it is constant.
 */
#include "cli/usage.h"

#include <QTextStream>

#include <algorithm>
#include <vector>

namespace trovane::cli {
namespace {

// Only summaries are wrapped to this width. Synopses are printed whole after two spaces, so one
// may have at most 77 characters; that of `send` has exactly 77.
constexpr qsizetype lineWidth = 79;
// Summary text starts after 24 characters, which leaves 79 - 24 = 55 for each of its lines.
constexpr qsizetype summaryColumn = 24;

// `verb` is the key verbUsage() looks up. The synopses repeat it because they are printed as they
// stand.
struct VerbText
{
    QString verb;
    QStringList synopses;
    QString summary;
};

const std::vector<VerbText>& verbTexts()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid. The
    // order here is the order of the help text.
    static const std::vector<VerbText> texts{
        {"identity", {"identity"}, "print this device's peer record as one line of JSON"},
        {"receive",
         {"receive [--bind ADDRESS] [--port PORT] [--accept-all]"},
         "receive files until Ctrl-C or SIGTERM; prints the record, then one JSON line per event. "
         "Connection requests are asked on the terminal; --accept-all accepts every one"},
        {"pair",
         {"pair [--bind ADDRESS] [--port PORT] [--yes] RECORD_JSON"},
         "pair with the device of a record (the text of its QR code, as its `identity` prints it) and "
         "announce this device to it; --yes replaces the certificate of a device paired before"},
        {"connect",
         {"connect [--bind ADDRESS] [--port PORT] FIRST SECOND"},
         "introduce two paired devices (id or name) to each other"},
        {"rename", {"rename NAME"}, "change the name this device shows to others (at most 63 characters)"},
        {"devices", {"devices"}, "the paired devices, newest first, one record per line"},
        {"send",
         {"send --to DEVICE [--metadata] [--stats] [--max-rate BYTES_PER_SECOND] PATH..."},
         "send files and folders to a paired device (id or name), with up to five attempts"},
        {"sync",
         {"sync add FOLDER --to DEVICE", "sync list", "sync run [ID]", "sync delete ID"},
         "Sync profiles: each copies a folder to a paired device. Ctrl-C pauses a run after the file "
         "in flight; the next run resumes there"},
        {"test", {"test DEVICE"}, "check that a paired device answers with its pinned certificate"},
        {"scan", {"scan"}, "look for receivers on this machine's local networks"},
        {"received",
         {"received [--category all|photos|videos|docs|audio] [FOLDER]", "received move PATH... --to DIR",
          "received delete PATH... [--yes]"},
         "list received files (FOLDER: a subfolder of the receiving folder), move them, or delete them "
         "(asks unless --yes)"},
        {"receiving-folder",
         {"receiving-folder [DIR] [--yes]"},
         "show the receiving folder, or change it and carry what it holds (asks unless --yes)"},
    };
    return texts;
}

// `text` broken at spaces into lines that start at `indent` and end by `lineWidth`.
QStringList wrapped(const QString& text, qsizetype indent)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space that would join the word to the line. At indent 24, a line of 50 and
        // a word of 4 make 79 and stay together; a word of 5 makes 80 and starts a new line. The
        // test for an empty line lets a word that is too long stand alone instead of adding an
        // empty line before it.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > lineWidth) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// A synopsis short enough shares its first line with the summary.
void writeEntry(QTextStream& out, const QStringList& synopses, const QString& summary)
{
    const QString pad(summaryColumn, QLatin1Char(' '));
    const QStringList summaryLines = wrapped(summary, summaryColumn);
    // Counts the summary lines already printed. The last loop goes on from it: from 1 when the
    // first line was shared with a synopsis, otherwise from 0.
    qsizetype next = 0;
    for (qsizetype i = 0; i < synopses.size(); ++i) {
        const QString head = QStringLiteral("  ") + synopses.at(i);
        // A head of at most 22 characters leaves two or more spaces before the summary. "
        // identity" has 10 and is padded to 24; "  receiving-folder [DIR] [--yes]" has 32 and gets
        // its own line. Several synopses are listed one below the other first, whatever their
        // length.
        if (synopses.size() == 1 && head.size() < summaryColumn - 1 && !summaryLines.isEmpty())
            out << head.leftJustified(summaryColumn) << summaryLines.at(next++) << '\n';
        else
            out << head << '\n';
    }
    for (; next < summaryLines.size(); ++next)
        out << pad << summaryLines.at(next) << '\n';
}

// Letters added, dropped, changed or swapped with their neighbour, each one slip:
// "sedn" is one slip from "send" and two from "scan".
int slipsBetween(const QString& a, const QString& b)
{
    // d[i][j] is the number of slips between the first i letters of `a` and the first j of `b`.
    // The extra row and column stand for an empty beginning, which costs one slip per letter of
    // the other word.
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int changed = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            // The cheapest of dropping a letter of `a`, adding one of `b`, or pairing the two,
            // which is free when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            // Two crossed letters cost one slip on top of what precedes both. For "sedn" and
            // "send", d[4][4] becomes d[2][2] + 1 = 1, where two changes would cost 2. The bounds
            // on i and j keep the indexes from going below zero.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

QString programUsage()
{
    QString text;
    QTextStream out(&text);
    out << "usage: trovane-cli [--profile DIR] [--verbose] VERB [ARGS]\n"
           "       trovane-cli help [VERB]\n"
           "       trovane-cli --version\n\n"
           "Trovane without a window: receive, pair, send and sync from a terminal.\n\n"
           "Verbs:\n";
    for (const VerbText& verb : verbTexts())
        writeEntry(out, verb.synopses, verb.summary);
    out << "\nOptions, before the verb:\n";
    writeEntry(out, {QStringLiteral("--profile DIR")},
               QStringLiteral("keep the settings in DIR and use DIR/Documents as the documents folder "
                              "(the TROVANE_PROFILE variable does the same)"));
    writeEntry(out, {QStringLiteral("--verbose")},
               QStringLiteral("print diagnostic lines on standard error"));
    writeEntry(out, {QStringLiteral("-h, --help")},
               QStringLiteral("print this help; `help VERB` or `VERB --help` tells of one verb"));
    writeEntry(out, {QStringLiteral("--version")}, QStringLiteral("print the version"));
    out << "\nSizes are in units of 1024 bytes (KB, MB, GB). More in `man trovane-cli`.\n";
    out.flush();
    return text;
}

std::optional<QString> verbUsage(const QString& verb)
{
    for (const VerbText& entry : verbTexts()) {
        // The match is exact and case-sensitive: "SEND" finds nothing here, while closestWord()
        // lower-cases what was typed.
        if (entry.verb != verb)
            continue;
        QString text;
        QTextStream out(&text);
        out << "usage:\n";
        writeEntry(out, entry.synopses, entry.summary);
        out.flush();
        return text;
    }
    return std::nullopt;
}

std::optional<QString> closestWord(const QString& typed, const QStringList& known)
{
    std::optional<QString> best;
    int bestDistance = 3; // more than two slips is another word
    // Only `typed` is lower-cased, so the words in `known` should be lower case, or each capital
    // counts as a slip. On a tie the earlier word wins, because a later one must be strictly
    // closer.
    for (const QString& word : known) {
        const int distance = slipsBetween(typed.toLower(), word);
        if (distance < bestDistance) {
            best = word;
            bestDistance = distance;
        }
    }
    // A two-letter word two slips away is anything.
    if (best && bestDistance >= typed.size())
        return std::nullopt;
    // Still empty when `known` is empty or no word is within two slips. An empty `typed` has
    // already returned, since no distance is below its size of 0.
    return best;
}

} // namespace trovane::cli
