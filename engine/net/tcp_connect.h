#pragma once

#include <QHostAddress>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace trovane {

// Opens a TCP connection to host:port (an address or a name) within `timeout`.
// Yields a connected, non-blocking socket descriptor that the caller owns.
// Fails with HttpError (refused, unreachable) or TimeoutError. A `source`
// address makes the connection come from that local address (tests use other
// loopback addresses to play other devices).
QCoro::Task<qintptr> connectTcp(const QString& host, quint16 port, std::chrono::milliseconds timeout,
                                QHostAddress source = {});

} // namespace trovane
