#pragma once

#include <QDateTime>

namespace trovane {

// The present moment, injectable so that expiry and "today" can be tested.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace trovane
