#pragma once

#include "platform/platform_channel.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace trovane {

// A still of a video's first frame for a tile, with the video's length when known.
struct VideoFrame
{
    QByteArray bytes;
    std::optional<std::chrono::milliseconds> duration;

    bool operator==(const VideoFrame&) const = default;
};

// Asks the native side of "trovane/video" for the first frame ("frame" with
// {"path", "width"}). None when the platform has no handler, reports an error, or
// answers without bytes; the tile then shows the video icon. Other failures pass on.
QCoro::Task<std::optional<VideoFrame>> readVideoFrameFromPlatform(PlatformChannel& channel, QString path,
                                                                  int width);

} // namespace trovane
