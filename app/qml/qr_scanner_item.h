#pragma once

#include "app/qml/camera_frames.h"
#include "app/qml/qr_scanner.h"

#include <QQuickItem>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace trovane {

// The scanner page's reader: the camera (or a picture the person gives) in, the first
// code's text out. The camera runs from start() until the item goes or a code is read.
// Not final: the QML type registration derives from it.
class QrScannerItem : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrScanner)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    // The preview's sink (VideoOutput.videoSink); set before start().
    Q_PROPERTY(QVideoSink* videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

public:
    explicit QrScannerItem(QQuickItem* parent = nullptr);
    ~QrScannerItem() override;

    // Tests play a picture instead of the camera; empty: the real camera.
    using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;
    static void setFrameSourceFactory(FrameSourceFactory factory);

    bool cameraAvailable() const;
    QVideoSink* videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink* sink);

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // False when the file is not an image.
    Q_INVOKABLE bool scanFile(const QString& path);
    // False when the clipboard holds no picture.
    Q_INVOKABLE bool scanClipboard();

Q_SIGNALS:
    void found(const QString& text);
    void nothingFound();
    void videoSinkChanged();

private:
    std::unique_ptr<FrameSource> m_source;
    CameraFrames* m_camera = nullptr; // m_source when it is the real camera
    QVideoSink* m_sink = nullptr;
    std::unique_ptr<QrScanner> m_scanner;
};

} // namespace trovane
