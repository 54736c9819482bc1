/*
 * Runs the default camera between start() and stop() and emits its valid frames as images. They
 * arrive through the preview's sink or, without one, a sink made here. The sink is chosen in
 * start(), so a new preview counts from the next start.
 */
#include "app/qml/camera_frames.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace trovane {

CameraFrames::CameraFrames(QObject* parent) : FrameSource(parent) {}

CameraFrames::~CameraFrames()
{
    stop();
}

bool CameraFrames::available() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

void CameraFrames::setPreview(QVideoSink* sink)
{
    m_preview = sink;
}

void CameraFrames::start()
{
    if (m_camera || !available())
        return;
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    m_session->setCamera(m_camera.get());
    QVideoSink* sink = m_preview;
    if (!sink) {
        m_ownSink = std::make_unique<QVideoSink>();
        sink = m_ownSink.get();
    }
    m_session->setVideoSink(sink);
    m_frames = connect(sink, &QVideoSink::videoFrameChanged, this, &CameraFrames::onFrame);
    m_camera->start();
}

void CameraFrames::stop()
{
    // The preview's sink can outlive the run, so its connection is cut here. On an unset
    // connection this does nothing, which lets stop() be called twice.
    disconnect(m_frames);
    if (m_camera)
        m_camera->stop();
    // The camera is released here, not when the page object is collected later.
    m_session.reset();
    m_camera.reset();
    m_ownSink.reset();
}

void CameraFrames::onFrame(const QVideoFrame& frame)
{
    if (frame.isValid())
        Q_EMIT frameArrived(frame.toImage());
}

} // namespace trovane
