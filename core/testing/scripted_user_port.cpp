/*
 * Stands in for the user: each ask is recorded, announced with shown(), optionally held open, and
 * then answered from its queue or by a fallback. The asks share one order of steps: a planned
 * failure comes first, then the record, then the wait, then the answer. Because the queue is read
 * after the wait, an answer added while an ask is held open still counts.
 */
#include "core/testing/scripted_user_port.h"

#include "platform/signal_wait.h"

namespace trovane {

ScriptedUserPort::ScriptedUserPort(Fallback fallback, QObject* parent) : QObject(parent), m_fallback(fallback)
{
}

void ScriptedUserPort::showNotice(const QString& text)
{
    m_notices.append(text);
    Q_EMIT shown();
}

QCoro::Task<void> ScriptedUserPort::showErrorDialog(ErrorDialog dialog)
{
    // Comes before the record, so an ask that fails leaves no trace in the lists and emits no
    // shown().
    throwIfFailing();
    m_errorDialogs.append(std::move(dialog));
    Q_EMIT shown();
    co_await waitForRelease();
}

QCoro::Task<bool> ScriptedUserPort::offerErrorAction(ErrorDialog dialog)
{
    throwIfFailing();
    m_errorDialogs.append(std::move(dialog));
    Q_EMIT shown();
    co_await waitForRelease();
    // With no answer queued the result is false under either fallback; the emptiness test also
    // keeps takeFirst off an empty list.
    co_return !m_errorActionAnswers.isEmpty() && m_errorActionAnswers.takeFirst();
}

QCoro::Task<std::optional<bool>> ScriptedUserPort::askYesNo(YesNoQuestion question)
{
    throwIfFailing();
    m_yesNoQuestions.append(std::move(question));
    Q_EMIT shown();
    co_await waitForRelease();
    co_return nextAnswer(m_yesNoAnswers,
                         m_fallback == Fallback::accept ? std::optional<bool>(true) : std::nullopt);
}

QCoro::Task<std::optional<int>> ScriptedUserPort::chooseOne(ChoiceQuestion question)
{
    throwIfFailing();
    // Read before the question is moved into the record. Without entries there is no index 0 to
    // accept, so the fallback is then a dismissal.
    const bool empty = question.labels.isEmpty();
    m_choiceQuestions.append(std::move(question));
    Q_EMIT shown();
    co_await waitForRelease();
    co_return nextAnswer(m_choiceAnswers,
                         m_fallback == Fallback::accept && !empty ? std::optional<int>(0) : std::nullopt);
}

QCoro::Task<std::optional<QString>> ScriptedUserPort::askText(TextQuestion question)
{
    throwIfFailing();
    // Copied before the move below, because the fallback needs it after the wait.
    const QString initialText = question.initialText;
    m_textQuestions.append(std::move(question));
    Q_EMIT shown();
    co_await waitForRelease();
    co_return nextAnswer(m_textAnswers,
                         m_fallback == Fallback::accept ? std::optional<QString>(initialText) : std::nullopt);
}

QCoro::Task<std::optional<QStringList>> ScriptedUserPort::pickFiles(FilesPick request)
{
    throwIfFailing();
    m_filesPicks.append(std::move(request));
    Q_EMIT shown();
    co_await waitForRelease();
    co_return nextAnswer(m_filesAnswers, std::optional<QStringList>());
}

QCoro::Task<std::optional<QString>> ScriptedUserPort::pickFolder(FolderQuestion question)
{
    throwIfFailing();
    m_folderQuestions.append(std::move(question));
    Q_EMIT shown();
    co_await waitForRelease();
    co_return nextAnswer(m_folderAnswers, std::optional<QString>());
}

void ScriptedUserPort::openPage(Page page)
{
    m_pages.append(page);
    Q_EMIT shown();
}

void ScriptedUserPort::release()
{
    Q_EMIT released();
}

// Completes at once unless holding. An ask that is already waiting resumes only on released(), so
// turning holding off does not close it by itself.
QCoro::Task<void> ScriptedUserPort::waitForRelease()
{
    if (!m_holding)
        co_return;
    ++m_openAsks;
    SignalWait waiting(this, &ScriptedUserPort::released);
    co_await waiting.done();
    --m_openAsks;
}

void ScriptedUserPort::throwIfFailing()
{
    // The exchange clears the stored error as it is taken, so just one ask fails.
    if (std::exception_ptr failure = std::exchange(m_nextFailure, nullptr))
        std::rethrow_exception(failure);
}

// A queued nullopt is an answer in its own right, a dismissal, and does not bring in the fallback.
template <typename T>
std::optional<T> ScriptedUserPort::nextAnswer(QList<std::optional<T>>& answers, std::optional<T> fallback)
{
    return answers.isEmpty() ? fallback : answers.takeFirst();
}

} // namespace trovane
