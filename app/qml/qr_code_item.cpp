#include "qr_code_item.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace trovane {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Module edges must stay sharp: no smoothing, no scaling of a cached texture.
    setAntialiasing(false);
    setFillColor(Qt::white);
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
            // Too long for a code: an empty white panel rather than a broken code.
        }
    }
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter)
{
    if (!m_modules)
        return;
    // In device pixels, so a scaled screen still gets whole pixels per module.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int side = int(std::min(width(), height()) * ratio);
    const QImage image = renderQr(*m_modules, side);
    const QSizeF shown = QSizeF(image.size()) / ratio;
    const QPointF origin((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(QPointF(std::round(origin.x()), std::round(origin.y())), shown), image);
}

} // namespace trovane
