#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace trovane {

// Where the scanner's pictures come from: a camera, or in tests a still image
// played as frames. Narrow on purpose: the scanner needs frames and to know whether
// there is a camera at all.
class FrameSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether there is a camera to start.
    virtual bool available() const = 0;
    virtual void start() = 0;
    // Releases the camera; no frame follows.
    virtual void stop() = 0;

Q_SIGNALS:
    void frameArrived(const QImage& frame);
};

// Reads QR codes from a frame source, a still image or an image file. Decoding runs on
// a worker; frames that arrive meanwhile are dropped, so a slow decode never queues
// up a backlog of stale pictures. The first non-empty code ends the scan: found()
// comes exactly once, and the frame source is stopped.
class QrScanner final : public QObject
{
    Q_OBJECT

public:
    // `source` may be null (no camera); it is not owned.
    explicit QrScanner(FrameSource* source, QObject* parent = nullptr);
    ~QrScanner() override;

    void start();
    void stop();
    // A picture the person supplied (file or clipboard): nothingFound() when it
    // holds no code.
    void scanImage(const QImage& image);
    // False when the file is not an image.
    bool scanFile(const QString& path);
    bool finished() const { return m_finished; }
    // Frames handed to a decoder, for tests of the dropping.
    int framesDecoded() const { return m_framesDecoded; }

Q_SIGNALS:
    void found(const QString& text);
    void nothingFound();

private:
    void offerFrame(const QImage& frame);
    QCoro::Task<void> decode(QImage image, bool fromPerson);

    FrameSource* m_source;
    std::shared_ptr<bool> m_alive;
    bool m_busy = false;
    bool m_finished = false;
    int m_framesDecoded = 0;
};

} // namespace trovane
