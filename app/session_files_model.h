#pragma once

#include "core/transfer_item.h"

#include <QAbstractListModel>

namespace trovane {

class TransferHistory;

// The files of one received row, for the row's expanded view. It follows the
// history's batched change signals (never each progress report), adding the
// files reported since and letting the view read what it shows again, so a
// session of ten thousand files costs what is on the screen.
//
// Roles (names as QML sees them):
//   name       text: the file's name
//   totalBytes int: its size
//   received   int: bytes held so far
//   done       bool: stored and verified
class SessionFilesModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        TotalBytesRole,
        ReceivedRole,
        DoneRole,
    };

    SessionFilesModel(const TransferHistory& history, TransferRow row, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void follow();

    TransferRow m_row;
    int m_shown = 0;
};

} // namespace trovane
