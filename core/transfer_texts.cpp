/*
 * Builds the texts and bar fractions for a transfer row from its current figures, without changing
 * the row. Small helpers supply the file count and the "sent / total" pair, and the public
 * functions join these with the catalogue's words. Rows with hideFileTotal take their own path in
 * several places, because they have no batch total to show.
 */
#include "core/transfer_texts.h"

#include "core/formatting.h"

#include <algorithm>
#include <cmath>

namespace trovane {
namespace {

QString filesOf(const TransferItem& item, const AppLocalizations& texts)
{
    return texts.transferFilesOf(QString::number(item.filesDone), item.fileCount);
}

// Empty for a batch of one file, where a count would say nothing; callers then leave out the
// separator as well.
QString filesText(const TransferItem& item, const AppLocalizations& texts)
{
    if (item.hideFileTotal)
        return texts.transferFilesSent(item.filesDone);
    if (item.fileCount < 2)
        return {};
    return filesOf(item, texts);
}

QString sentOf(qint64 sent, qint64 total)
{
    return formatBytes(sent) + QStringLiteral(" / ") + formatBytes(total);
}

} // namespace

// The steady speed once it is known: the one the time left is reckoned with,
// and not thrown about by a burst of reports.
QString transferSpeedLabel(const TransferItem& item, const AppLocalizations& texts)
{
    const std::optional<double> steady = item.steadySpeed();
    const std::optional<double> speed = steady ? steady : item.speed();
    if (!speed)
        return texts.transferMeasuringSpeed();
    return formatBytes(qint64(std::llround(*speed))) + QStringLiteral("/s");
}

QString transferTimeLeft(const TransferItem& item, const AppLocalizations& texts)
{
    const std::optional<qint64> seconds = secondsLeft(item);
    if (!seconds)
        return {};
    // Rounded up, and coarser the longer it is: the estimate is no finer.
    if (*seconds < 60)
        return texts.transferLeftSeconds(int(std::max<qint64>(5, (*seconds + 4) / 5 * 5)));
    // 61 seconds gives 2 minutes. From 3541 seconds on this reaches 60, and the hours below take
    // over.
    const qint64 minutes = (*seconds + 59) / 60;
    if (minutes < 60)
        return texts.transferLeftMinutes(int(minutes));
    // Hours go to the nearest instead of up: 5399 seconds gives 1, 5400 gives 2.
    return texts.transferLeftHours(int(std::max<qint64>(1, (*seconds + 1800) / 3600)));
}

QString transferSpeedLine(const TransferItem& item, const AppLocalizations& texts)
{
    const QString left = transferTimeLeft(item, texts);
    const QString speed = transferSpeedLabel(item, texts);
    return left.isEmpty() ? speed : speed + QStringLiteral(" · ") + left;
}

double fileProgress(const TransferItem& item)
{
    // Keeps a zero size out of the division below.
    if (item.currentFileSize < 1)
        return 0;
    return std::clamp(double(item.currentFileSent) / double(item.currentFileSize), 0.0, 1.0);
}

QString transferRowTitle(const TransferItem& item, const AppLocalizations& texts)
{
    if (item.status == TransferStatus::transferring) {
        if (item.hideFileTotal)
            return item.title + QStringLiteral(" · ") + item.deviceName;
        if (item.fileCount > 1)
            return filesOf(item, texts);
    }
    return item.title;
}

int transferPercent(const TransferItem& item)
{
    // Rounds to the nearest, so 0.996 already shows as 100 before the transfer is complete.
    return int(std::lround(item.progress * 100));
}

// Every status but failed gets the received or sent wording, so a row still in flight would read
// as finished. Call it for settled rows.
QString transferMessage(const TransferItem& item, const AppLocalizations& texts)
{
    const QString files = filesText(item, texts);
    const QString separator = QStringLiteral(" · ");
    if (item.status == TransferStatus::failed) {
        const QString percent = QString::number(transferPercent(item));
        QString message = item.stop == TransferStop::cancelled     ? texts.transferCancelledAt(percent)
                          : item.stop == TransferStop::interrupted ? texts.transferInterruptedAt(percent)
                                                                   : texts.transferFailedAt(percent);
        if (!files.isEmpty())
            message += separator + files;
        return message + separator + item.deviceName;
    }
    QString message = (item.incoming ? texts.transferReceivedFrom(item.deviceName)
                                     : texts.transferSentTo(item.deviceName)) +
                      separator;
    if (!files.isEmpty())
        message += files + separator;
    // A Sync row shows the bytes it moved, the others the size of the whole batch.
    return message + formatBytes(item.hideFileTotal ? item.bytesTransferred : item.totalBytes);
}

QList<ProgressLine> transferProgressLines(const TransferItem& item, const AppLocalizations& texts)
{
    QList<ProgressLine> lines;
    // Hashing has its own byte counts, so the transfer figures are left out until it ends. With
    // nothing to hash yet the bar stands at 0 instead of dividing by zero.
    if (item.preparing) {
        const double share =
            item.preparingBytes < 1
                ? 0.0
                : std::clamp(double(item.preparedBytes) / double(item.preparingBytes), 0.0, 1.0);
        lines.append({share, texts.transferPreparing(formatBytes(item.preparedBytes),
                                                     formatBytes(item.preparingBytes))});
        return lines;
    }
    // For a Sync row the bar and its text measure different things: the bar follows the row's
    // progress, the text the current file's bytes.
    lines.append({item.progress, item.hideFileTotal ? sentOf(item.currentFileSent, item.currentFileSize)
                                                    : sentOf(item.bytesTransferred, item.totalBytes)});
    // A single file would only repeat the line above, and a file of empty or unknown size has no
    // share to draw.
    if (!item.hideFileTotal && item.fileCount >= 2 && item.currentFileSize >= 1) {
        QString text = sentOf(item.currentFileSent, item.currentFileSize);
        if (!item.currentFileName.isEmpty())
            text += QStringLiteral(" · ") + item.currentFileName;
        lines.append({fileProgress(item), text});
    }
    return lines;
}

} // namespace trovane
