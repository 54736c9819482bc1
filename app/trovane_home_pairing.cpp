// The main state's pairing flows: adding and introducing devices, testing a
// pairing, the network scan, and this device's name and camera permission.
#include "app/trovane_home_state.h"

#include "app/receiving_service.h"
#include "core/user_port.h"
#include "discovery/camera_permission.h"
#include "discovery/device_name.h"
#include "discovery/pairing_client.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/settings_store.h"

namespace trovane {

// Keeps the record, the device name and the copy held by the pairing requests in step. The signal
// comes last, so a listener that reads back finds all three updated.
void TrovaneHomeState::setLocalPeer(const QrPeer& peer)
{
    m_localPeer = peer;
    m_deviceName = peer.deviceName;
    m_requests.setLocalPeer(peer);
    Q_EMIT localPeerChanged();
}

void TrovaneHomeState::useLocalRecord(const QrPeer& record)
{
    setLocalPeer(record);
}

void TrovaneHomeState::setTestingPeerId(const QString& deviceId)
{
    // An empty id stands for no test running, which is how testPeer ends the mark. Setting the
    // same id again stays silent.
    if (deviceId == m_testingPeerId)
        return;
    m_testingPeerId = deviceId;
    Q_EMIT testingPeerChanged();
}

QCoro::Task<std::optional<QrPeer>> TrovaneHomeState::addPeer(QString text, bool reciprocal)
{
    co_return co_await m_requests.addPeer(std::move(text), reciprocal);
}

void TrovaneHomeState::requestConnection(const nlohmann::json& object)
{
    if (*m_alive)
        m_requests.requestConnection(object);
}

QCoro::Task<void> TrovaneHomeState::connectPair(QrPeer first, QrPeer second)
{
    // This share of the flag stays readable even if the state is destroyed during a wait, so the
    // checks below can tell whether its members may still be used.
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& texts = m_services.localizations;
    if (!m_localPeer) {
        m_reporter.snack(texts.pairNotReady());
    } else {
        // Copied because m_localPeer can be replaced or reset, by a rename or a reset of the
        // connection, while the announcements wait for an answer.
        const QrPeer introducer = *m_localPeer;
        // Either direction is enough: the device that gets the other's record
        // asks its person and, on a yes, announces itself back.
        bool reached = false;
        // C++ allows no co_await inside a catch handler, so failures are stored here and acted on
        // after the handlers end.
        MaybeFailure firstAttempt;
        MaybeFailure secondAttempt;
        try {
            const nlohmann::ordered_json payload = introductionPayload(first, introducer);
            co_await announcePeer(payload, second, connect_timeouts::announce,
                                  m_settings.pairingAnswerTimeout);
            reached = true;
        } catch (const std::exception&) {
            // No message is needed: this failure is not shown by itself, just quoted through its
            // errorText() when the second attempt fails too.
            firstAttempt = currentFailure(QString());
        }
        // The opposite direction is tried after a failure alone. If the second device took the
        // first one's record, the first is not contacted at all.
        if (!reached && *alive) {
            try {
                const nlohmann::ordered_json payload = introductionPayload(second, introducer);
                co_await announcePeer(payload, first, connect_timeouts::announce,
                                      m_settings.pairingAnswerTimeout);
                reached = true;
            } catch (const std::exception&) {
                secondAttempt = currentFailure(
                    texts.pairFailed(displaySafeName(first.deviceName), displaySafeName(second.deviceName)));
            }
        }
        if (*alive && reached) {
            m_reporter.snack(
                texts.pairDone(displaySafeName(first.deviceName), displaySafeName(second.deviceName)));
        } else if (*alive && secondAttempt) {
            // secondAttempt is set only on the path where the first attempt threw, so firstAttempt
            // holds a value here.
            const QString suggestion =
                QStringLiteral("Make sure both devices are online and on the same network, then try pairing "
                               "again. First attempt: %1")
                    .arg(firstAttempt->errorText());
            const Failure shown = std::move(*secondAttempt);
            co_await m_reporter.showErrorPopup(shown, suggestion);
        }
    }
}

QCoro::Task<void> TrovaneHomeState::testPeer(QrPeer peer)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Set before the first wait, so the row shows the test from the moment it begins.
    setTestingPeerId(peer.deviceId);
    MaybeFailure failure;
    try {
        co_await testPeerConnection(peer, connect_timeouts::test, m_settings.pairingAnswerTimeout);
    } catch (const std::exception&) {
        failure =
            currentFailure(QStringLiteral("Could not connect to %1.").arg(displaySafeName(peer.deviceName)));
    }
    if (*alive) {
        // The row shows "Testing…" until the outcome, not until its dialog is closed.
        setTestingPeerId(QString());
        if (!failure) {
            m_reporter.snack(m_services.localizations.peerTestOk(displaySafeName(peer.deviceName)));
        } else {
            logDiagnostic(QStringLiteral("Test to %1 failed: %2").arg(peer.deviceName, failure->errorText()));
            // The popup is not awaited: the test counts as finished while its dialog may still be
            // open.
            m_reporter.showErrorPopup(
                std::move(*failure),
                QStringLiteral("Make sure both devices are online and on the same network, "
                               "then try again. If needed, reconnect the device."));
        }
    }
}

// Works in three stages: collect answers from the network, settle on one device, then pair with it
// and announce this device there. Each later stage runs only if the one before left a value, so a
// failed scan, a declined choice or a refused pairing ends the flow without further steps.
QCoro::Task<void> TrovaneHomeState::scanNetwork()
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& texts = m_services.localizations;
    std::optional<QrPeer> chosen;
    // Without a record of its own this device would have nothing to announce at the end, so no
    // scan is started.
    if (!m_localPeer) {
        m_reporter.snack(texts.deviceGettingReady());
    } else {
        m_reporter.snack(texts.networkLooking());
        QStringList answers;
        MaybeFailure failure;
        try {
            answers = co_await scanLanReceivers(*m_services.network, m_settings.scan);
        } catch (const std::exception&) {
            failure = currentFailure(texts.networkFailed());
            logDiagnostic(QStringLiteral("Trovane network scan failed: ") + failure->errorText());
        }
        // m_localPeer is tested again because a reset during the scan can clear it. The list is
        // also left empty after a teardown.
        const QList<QrPeer> found = *alive && m_localPeer
                                        ? foundPeers(answers, m_localPeer->deviceId, m_services.clock.now())
                                        : QList<QrPeer>{};
        if (failure && *alive) {
            const Failure shown = std::move(*failure);
            co_await m_reporter.showErrorPopup(shown);
        } else if (*alive && found.isEmpty()) {
            m_reporter.snack(texts.networkNone());
        } else if (found.size() == 1) {
            // A single device is taken without a question. No separate alive check is needed, as
            // found has entries only if the state was alive just above and nothing waits in
            // between.
            chosen = found.first();
        } else if (*alive) {
            // The labels follow the order of found, so the answer can be used as an index into it.
            // With 3 devices 0 to 2 are accepted; no answer or another number leaves chosen empty.
            ChoiceQuestion question{texts.networkDevicesTitle(), {}};
            for (const QrPeer& peer : found)
                question.labels.append(displaySafeName(peer.deviceName));
            const std::optional<int> index = co_await m_services.userPort.chooseOne(std::move(question));
            if (*alive && index && *index >= 0 && *index < found.size())
                chosen = found.at(*index);
        }
    }
    // A record that would change a paired device's pin is taken only with the
    // person's consent (addPeer asks); a refusal pairs nothing and posts nothing.
    std::optional<QrPeer> added;
    if (chosen && *alive) {
        // Turned back into text because addPeer takes text. A found device therefore goes through
        // the same route as a scanned code.
        const QString text = QString::fromStdString(chosen->toJson().dump());
        added = co_await addPeer(text, true);
    }
    // Both are tested once more, since addPeer may have waited for the person and the own record
    // may have been reset meanwhile.
    if (added && *alive && m_localPeer) {
        // The quiet announcement of addPeer says nothing when it fails; this one
        // tells the person whether the other device heard. Its queue turns the
        // two posts into one question.
        const nlohmann::ordered_json payload = m_localPeer->toJson();
        MaybeFailure failure;
        try {
            co_await announcePeer(payload, *added, connect_timeouts::announce,
                                  m_settings.pairingAnswerTimeout);
        } catch (const std::exception&) {
            failure = currentFailure(texts.networkNoAnswer(displaySafeName(added->deviceName)));
            logDiagnostic(QStringLiteral("Trovane could not announce to %1: %2")
                              .arg(added->deviceName, failure->errorText()));
        }
        if (*alive && !failure) {
            m_reporter.snack(texts.networkAsked(displaySafeName(added->deviceName)));
        } else if (*alive) {
            const Failure shown = std::move(*failure);
            co_await m_reporter.showErrorPopup(shown);
        }
    }
}

QCoro::Task<void> TrovaneHomeState::editDeviceName()
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& texts = m_services.localizations;
    const QString startText = deviceName();
    TextQuestion question{texts.deviceNameTitle(), startText,
                          texts.deviceNameHint(),  texts.deviceNameHelper(),
                          texts.actionCancel(),    texts.actionSave()};
    const std::optional<QString> answer = co_await m_services.userPort.askText(std::move(question));
    // A cancelled question gives no answer, and an answer of blanks counts as none. In both cases
    // the stored name stays and nothing is reported.
    const bool renaming = *alive && answer && !answer->trimmed().isEmpty();
    QString stored;
    MaybeFailure failure;
    if (renaming) {
        try {
            // From here on the name is what saveDeviceName returns, not the text as it was typed.
            stored = saveDeviceName(m_services.store, *answer);
        } catch (const std::exception&) {
            failure = currentFailure(QStringLiteral("Could not save the device name."));
        }
    }
    if (failure) {
        const Failure shown = std::move(*failure);
        co_await m_reporter.showErrorPopup(shown);
    } else if (renaming) {
        // Shown at once, without waiting for loadIdentity, which brings the complete record later.
        setDeviceName(stored);
        if (m_receivingEnabled) {
            // Same id and certificate; the running receiver serves the new
            // record at once.
            co_await loadIdentity();
        } else if (m_localPeer) {
            // Receiving is off: starting the receiver just to rename would
            // accept uploads while the switch says off. The record takes the
            // name and is published when receiving starts again.
            QrPeer renamed = *m_localPeer;
            renamed.deviceName = stored;
            setLocalPeer(renamed);
        }
        if (*alive)
            m_reporter.snack(texts.deviceNameUpdated());
    }
}

QCoro::Task<bool> TrovaneHomeState::permissionFor()
{
    co_return co_await cameraPermissionFor(*m_services.permissionsChannel);
}

QCoro::Task<void> TrovaneHomeState::scan()
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool allowed = co_await permissionFor();
    std::optional<QString> text;
    // The scanner opens only with the permission granted. A refusal leaves text empty, so the step
    // below is skipped too.
    if (allowed && *alive)
        text = co_await m_services.userPort.scanCode();
    // addPeer reports a code that is not a usable record itself.
    if (text && *alive)
        co_await addPeer(*text, true);
}

void TrovaneHomeState::showReceive()
{
    if (!m_receivingEnabled)
        m_reporter.snack(m_services.localizations.receivingOffQr());
    else if (m_localPeer)
        m_services.userPort.openPage(Page::receiveCode);
}

QCoro::Task<void> TrovaneHomeState::toggleReceiving()
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& texts = m_services.localizations;
    // Turning on goes identity first, switch second, so a failed start never flips the switch.
    // Turning off flips the switch first and restarts the receiver afterwards.
    if (!receivingLive()) {
        // loadIdentity shows its own failure; after one the switch stays off
        // instead of claiming that receiving is on right under that dialog.
        co_await loadIdentity();
        MaybeFailure failure;
        if (*alive && !m_identityFailed) {
            try {
                // Thrown to be caught just below, which sends a missing record through the same
                // dialog as other failures.
                if (!m_localPeer)
                    throw Error(QStringLiteral("This device has no receive identity."));
                // loadIdentity ran while the switch could still be off and then left Bluetooth
                // alone; this call starts the advertising with the new record.
                setReceivingEnabled(true);
                m_reporter.snack(texts.receivingOnNote());
            } catch (const std::exception&) {
                // The reason is not known before the failure exists, so the message is built with
                // an empty one here and rebuilt with errorText() below.
                failure = currentFailure(texts.receiveFailed(QString()));
            }
        }
        if (failure && *alive) {
            failure->message = texts.receiveFailed(failure->errorText());
            const Failure shown = std::move(*failure);
            co_await m_reporter.showErrorPopup(shown);
        }
    } else {
        setReceivingEnabled(false);
        m_services.receiving.restart();
        m_reporter.snack(texts.receivingOffNote());
    }
}

} // namespace trovane
