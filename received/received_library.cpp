#include "received/received_library.h"

#include "engine/receiver/receipts_location.h"
#include "platform/diagnostics.h"

namespace trovane {

ReceivedLibrary::ReceivedLibrary(ReceiptsLocation& location, QObject* parent) : QObject(parent), m_location(location)
{
}

MaybeFailure ReceivedLibrary::loadDesktopReceivedFolder()
{
    try {
        m_receivingFolderPath = m_location.desktopReceivedFolderSetting();
    } catch (const std::exception&) {
        Failure failure = currentFailure(QStringLiteral("Could not open the received-files folder."));
        logDiagnostic(QStringLiteral("Trovane could not open the received-files folder: ") + failure.errorText());
        return failure;
    }
    return std::nullopt;
}

void ReceivedLibrary::refreshLibrary()
{
    Q_EMIT refreshStarted();
}

void ReceivedLibrary::placeReceivedFile(const QString&)
{
}

} // namespace trovane
