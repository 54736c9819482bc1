#pragma once

#include "app/qml/qr_scanner.h"

#include <QPointer>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace trovane {

// The default camera through Qt Multimedia. Frames go to the preview's sink when one
// is given (the page shows the camera) and are handed on as images.
class CameraFrames final : public FrameSource
{
public:
    explicit CameraFrames(QObject* parent = nullptr);
    ~CameraFrames() override;

    bool available() const override;
    void start() override;
    void stop() override;
    // Where the preview draws; null: frames are only scanned.
    void setPreview(QVideoSink* sink);

private:
    void onFrame(const QVideoFrame& frame);

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_ownSink;
    QPointer<QVideoSink> m_preview;
    QMetaObject::Connection m_frames;
};

} // namespace trovane
