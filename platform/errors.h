#pragma once

#include <cerrno>

#include <QString>

#include <stdexcept>

// The error kinds of the application. Failures are exceptions; the place where a
// user action or background sequence ends catches them and reports them once.
// The kind decides the suggested action the error dialog offers.

namespace trovane {

// Base of every error this application raises itself. `what()` is the UTF-8 text.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Text that does not have the expected form: a peer record, a stored value.
class FormatError : public Error
{
public:
    using Error::Error;
};

// A failed exchange with another device: refused, reset, pinned certificate
// mismatch, unexpected status.
class HttpError : public Error
{
public:
    using Error::Error;
};

// Waiting for the network took too long.
class TimeoutError : public Error
{
public:
    using Error::Error;
};

// A file or folder could not be read, written, created, moved or removed.
class FileSystemError : public Error
{
public:
    FileSystemError(const QString& message, const QString& path = {}) : Error(message), m_path(path) {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

// A file picked for sending could not be read as it was listed: gone, shorter,
// unreadable, or no longer a regular file (a link or a pipe swapped in). The
// fault is on this device, not the network's or the receiver's.
class SourceFileError : public FileSystemError
{
public:
    using FileSystemError::FileSystemError;
};

// The receiver answered, but refused the request or gave an answer that cannot
// be used (a status other than the expected, a body that is not the expected
// JSON, files left out). Trying another address or later may still help.
class ReceiverRefusalError : public HttpError
{
public:
    using HttpError::HttpError;
};

// The receiver answered that it could not store what was sent: its receiving
// folder cannot be written, or its disk is full. The network is fine, and
// sending again does not help until that is mended on the receiving device.
// The text is the receiver's own reason.
class ReceiverStorageError : public ReceiverRefusalError
{
public:
    using ReceiverRefusalError::ReceiverRefusalError;
};

// The receiver's port is held by another program on this computer, often
// another Trovane: nothing on the network is at fault.
class PortInUseError : public Error
{
public:
    PortInUseError(const QString& message, quint16 port) : Error(message), m_port(port) {}
    quint16 port() const { return m_port; }

private:
    quint16 m_port;
};

// The person on the receiving device cancelled the transfer there: not a fault
// of the network, and not retried (it would go against their choice). The
// files that arrived stay there, so a send of them later resumes.
class ReceiverCancelledError : public HttpError
{
public:
    using HttpError::HttpError;
};

// The person here cancelled the send: its requests stopped, and it is not retried.
class TransferCancelledError : public Error
{
public:
    using Error::Error;
};

// A platform channel answered with an error code (permissions, device, video).
class PlatformChannelError : public Error
{
public:
    PlatformChannelError(const QString& code, const QString& message) : Error(message), m_code(code) {}
    QString code() const { return m_code; }

private:
    QString m_code;
};

// The settings store could not be opened, read or written.
class SettingsError : public Error
{
public:
    using Error::Error;
};

// The text of any exception, for messages and log lines.
QString errorText(const std::exception& error);

// The system's text for an error number (by default the last call's).
QString systemErrorText(int error = errno);

} // namespace trovane
