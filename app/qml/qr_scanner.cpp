/*
 * Runs camera frames and supplied pictures through one decoding coroutine and announces the first
 * code read. Frames come in by signal and are passed over while a decode runs; pictures from the
 * person skip that busy check. Once a code is found, neither starts another decode.
 */
#include "app/qml/qr_scanner.h"

#include "app/qml/qr_code.h"
#include "platform/worker.h"

#include <QImageReader>

namespace trovane {

QrScanner::QrScanner(FrameSource* source, QObject* parent)
    : QObject(parent), m_source(source), m_alive(std::make_shared<bool>(true))
{
    if (m_source)
        connect(m_source, &FrameSource::frameArrived, this, &QrScanner::offerFrame);
}

QrScanner::~QrScanner()
{
    *m_alive = false;
    stop();
}

void QrScanner::start()
{
    if (m_source && !m_finished)
        m_source->start();
}

void QrScanner::stop()
{
    if (m_source)
        m_source->stop();
}

void QrScanner::offerFrame(const QImage& frame)
{
    if (m_busy || m_finished)
        return; // dropped: the decoder is still on the previous picture
    decode(frame, false);
}

void QrScanner::scanImage(const QImage& image)
{
    if (m_finished)
        return;
    decode(image, true);
}

bool QrScanner::scanFile(const QString& path)
{
    QImageReader reader(path);
    // Applies the rotation stored in a photo's metadata, which read() ignores by default.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    scanImage(image);
    return true;
}

QCoro::Task<void> QrScanner::decode(QImage image, bool fromPerson)
{
    // The coroutine's own reference keeps the flag readable after the scanner is destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    m_busy = true;
    ++m_framesDecoded;
    auto work = runOnWorker([image] { return decodeQr(image); });
    const std::optional<QString> text = co_await work;
    if (*alive) {
        m_busy = false;
        if (text && !m_finished) {
            // Set before stop() and the signal, so anything they trigger already finds the scan
            // finished.
            m_finished = true;
            stop();
            Q_EMIT found(*text);
        } else if (!text && fromPerson && !m_finished) {
            Q_EMIT nothingFound();
        }
    }
}

} // namespace trovane
