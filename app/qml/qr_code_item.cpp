#include "qr_code_item.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace trovane {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Module edges must stay sharp: no smoothing, no scaling of a cached texture.
    setAntialiasing(false);
    setSmooth(false);
}

void QrCodeItem::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_modules.reset();
    if (!text.isEmpty()) {
        try {
            m_modules = encodeQr(text);
        } catch (const std::exception&) {
            // Too long for a code: nothing is drawn rather than a broken code.
        }
    }
    Q_EMIT textChanged();
    updateDrawnSide();
    update();
}

void QrCodeItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    updateDrawnSide();
}

QImage QrCodeItem::image() const
{
    if (!m_modules)
        return {};
    // In device pixels, so a scaled screen still gets whole pixels per module.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage drawn = renderQr(*m_modules, int(std::min(width(), height()) * ratio));
    drawn.setDevicePixelRatio(ratio);
    return drawn;
}

void QrCodeItem::updateDrawnSide()
{
    const QImage drawn = image();
    const qreal side = drawn.isNull() ? 0 : drawn.width() / drawn.devicePixelRatio();
    if (qFuzzyCompare(side + 1, m_drawnSide + 1))
        return;
    m_drawnSide = side;
    Q_EMIT drawnSideChanged();
}

void QrCodeItem::paint(QPainter* painter)
{
    const QImage drawn = image();
    if (drawn.isNull())
        return;
    const QSizeF shown = QSizeF(drawn.size()) / drawn.devicePixelRatio();
    const QPointF origin(std::round((width() - shown.width()) / 2),
                         std::round((height() - shown.height()) / 2));
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(origin, shown), drawn);
}

} // namespace trovane
