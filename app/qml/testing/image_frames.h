#pragma once

#include "app/qml/qr_scanner.h"

#include <QTimer>

#include <chrono>

namespace trovane {

// A camera that films one still picture: the image is played as frames at a fixed
// rate from start() until stop().
class ImageFrames final : public FrameSource
{
public:
    explicit ImageFrames(QImage image, std::chrono::milliseconds interval = std::chrono::milliseconds(20),
                         QObject* parent = nullptr)
        : FrameSource(parent), m_image(std::move(image))
    {
        m_timer.setInterval(interval);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++framesPlayed;
            Q_EMIT frameArrived(m_image);
        });
    }

    bool available() const override { return true; }
    void start() override
    {
        ++starts;
        m_timer.start();
    }
    void stop() override { m_timer.stop(); }
    bool running() const { return m_timer.isActive(); }

    int starts = 0;
    int framesPlayed = 0;

private:
    QImage m_image;
    QTimer m_timer;
};

} // namespace trovane
