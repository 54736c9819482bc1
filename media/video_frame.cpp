/*
 * Asks the platform channel for a still of a video and turns the loosely typed answer into a
 * VideoFrame. The bytes decide whether there is a frame at all; the duration is an optional extra
 * that can be dropped without losing the picture.
 */
#include "media/video_frame.h"

#include <QVariantMap>

namespace trovane {

QCoro::Task<std::optional<VideoFrame>> readVideoFrameFromPlatform(PlatformChannel& channel, QString path,
                                                                  int width)
{
    std::optional<VideoFrame> frame;
    QVariant answer;
    bool answered = true;
    // Built before the wait: GCC 12 cannot keep this initializer list inside a co_await.
    QVariantMap arguments;
    arguments.insert(QStringLiteral("path"), path);
    arguments.insert(QStringLiteral("width"), width);
    const QString method = QStringLiteral("frame");
    try {
        answer = co_await channel.invokeMethod(method, arguments);
    } catch (const MissingChannelHandler&) {
        answered = false;
    } catch (const PlatformChannelError&) {
        answered = false;
    }
    // With no answer the variant is invalid and converts to an empty map, so the lookups below are
    // harmless.
    const QVariantMap map = answer.toMap();
    const QVariant bytes = map.value(QStringLiteral("bytes"));
    if (answered && bytes.typeId() == QMetaType::QByteArray) {
        frame.emplace(VideoFrame{bytes.toByteArray(), std::nullopt});
        const QVariant duration = map.value(QStringLiteral("durationMs"));
        const int type = duration.typeId();
        // The type is checked because toLongLong() would also convert text and fractions. An
        // integer 1500 gives 1500 ms; 0 or a negative number leaves the duration unknown.
        const bool integral = type == QMetaType::Int || type == QMetaType::LongLong ||
                              type == QMetaType::UInt || type == QMetaType::ULongLong;
        if (integral && duration.toLongLong() >= 1)
            frame->duration = std::chrono::milliseconds(duration.toLongLong());
    }
    co_return frame;
}

} // namespace trovane
