#pragma once

#include "app/qr_code.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace trovane {

// A QR code of `text`, drawn black on white with whole pixels per module and its
// quiet zone, centred in the item. Nothing is drawn while the text is empty or too
// long for a code.
// Not final: the QML type registration derives from it.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrCode)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    std::optional<QrModules> m_modules;
};

} // namespace trovane
