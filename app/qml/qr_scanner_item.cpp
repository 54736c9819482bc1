/*
 * Feeds frames from a camera, or from a replacement source, into a QrScanner and passes its
 * results on to QML as signals. The constructor picks the source once and builds the scanner on
 * top of it; start() and stop() go straight to the scanner. Pictures from a file or the clipboard
 * enter the same scanner, so their results arrive through the same two signals.
 */
#include "qr_scanner_item.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QVideoSink>

namespace trovane {

namespace {

// A function-local static is built on first use, so setting the factory works whatever the order
// of static initialisation.
QrScannerItem::FrameSourceFactory& frameSourceFactory()
{
    static QrScannerItem::FrameSourceFactory factory;
    return factory;
}

} // namespace

void QrScannerItem::setFrameSourceFactory(FrameSourceFactory factory)
{
    frameSourceFactory() = std::move(factory);
}

QrScannerItem::QrScannerItem(QQuickItem* parent) : QQuickItem(parent)
{
    // The factory is read only here: setting one later leaves existing items with the source they
    // have.
    if (frameSourceFactory()) {
        m_source = frameSourceFactory()();
    } else {
        auto camera = std::make_unique<CameraFrames>();
        m_camera = camera.get();
        m_source = std::move(camera);
    }
    m_scanner = std::make_unique<QrScanner>(m_source.get());
    connect(m_scanner.get(), &QrScanner::found, this, &QrScannerItem::found);
    connect(m_scanner.get(), &QrScanner::nothingFound, this, &QrScannerItem::nothingFound);
}

QrScannerItem::~QrScannerItem()
{
    // The scanner was built on a raw pointer to the source, so it has to go first.
    m_scanner.reset();
    m_source.reset();
}

bool QrScannerItem::cameraAvailable() const
{
    return m_source && m_source->available();
}

void QrScannerItem::setVideoSink(QVideoSink* sink)
{
    if (sink == m_sink)
        return;
    m_sink = sink;
    if (m_camera)
        m_camera->setPreview(sink);
    Q_EMIT videoSinkChanged();
}

void QrScannerItem::start()
{
    m_scanner->start();
}

void QrScannerItem::stop()
{
    m_scanner->stop();
}

bool QrScannerItem::scanFile(const QString& path)
{
    const QUrl url(path);
    return m_scanner->scanFile(url.isLocalFile() ? url.toLocalFile() : path);
}

bool QrScannerItem::scanClipboard()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    QImage image = clipboard->image();
    if (image.isNull()) {
        // A copied image file (a file manager's copy) rather than its pixels.
        const QMimeData* data = clipboard->mimeData();
        if (data && data->hasUrls() && !data->urls().isEmpty() && data->urls().constFirst().isLocalFile())
            return m_scanner->scanFile(data->urls().constFirst().toLocalFile());
        return false;
    }
    m_scanner->scanImage(image);
    return true;
}

} // namespace trovane
