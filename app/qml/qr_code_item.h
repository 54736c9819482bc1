#pragma once

#include "app/qml/qr_code.h"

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
    // The side of the code as drawn (whole pixels per module leave a margin inside
    // the item); 0 while nothing is drawn.
    Q_PROPERTY(qreal drawnSide READ drawnSide NOTIFY drawnSideChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    qreal drawnSide() const { return m_drawnSide; }
    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

Q_SIGNALS:
    void textChanged();
    void drawnSideChanged();

private:
    QString m_text;
    void updateDrawnSide();
    // The code at this item's size, in device pixels.
    QImage image() const;

    std::optional<QrModules> m_modules;
    qreal m_drawnSide = 0;
};

} // namespace trovane
