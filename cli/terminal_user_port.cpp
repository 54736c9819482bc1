/*
 * Answers questions, notices and errors over the standard streams, as coroutines on the Qt event
 * loop. Questions and errors are written to the error stream, so standard output holds only the
 * notices that the options send there. A yes/no question that needs a person suspends in
 * readLine() until lineRead() arrives. readAvailable() emits that signal after adding bytes to
 * m_pending or setting m_ended, and whatever follows the first newline stays in m_pending for the
 * next question.
 */
#include "cli/terminal_user_port.h"

#include "discovery/device_name.h"
#include "platform/signal_wait.h"

#include <unistd.h>

namespace trovane::cli {

TerminalUserPort::TerminalUserPort(CliContext& context, TerminalPortOptions options, QObject* parent)
    : QObject(parent), m_context(context), m_options(std::move(options)),
      m_interactive(::isatty(STDIN_FILENO) == 1)
{
}

void TerminalUserPort::showNotice(const QString& text)
{
    if (!m_options.noticesShown)
        return;
    printLine(m_options.noticesOnStandardOutput ? m_context.out() : m_context.err(),
              withoutControlCharacters(text));
}

QCoro::Task<void> TerminalUserPort::showErrorDialog(ErrorDialog dialog)
{
    m_reportedError = true;
    if (!dialog.title.isEmpty())
        printLine(m_context.err(), withoutControlCharacters(dialog.title));
    printLine(m_context.err(),
              withoutControlCharacters(dialog.details.isEmpty()
                                           ? dialog.message
                                           : dialog.message + QLatin1Char(' ') + dialog.details));
    if (!dialog.suggestedAction.isEmpty())
        printLine(m_context.err(), withoutControlCharacters(dialog.suggestedActionHeading +
                                                            QStringLiteral(": ") + dialog.suggestedAction));
    co_return;
}

QCoro::Task<std::optional<bool>> TerminalUserPort::askYesNo(YesNoQuestion question)
{
    std::optional<bool> answer;
    // simplified() trims and folds runs of whitespace into single spaces, so a title and body with
    // line breaks still make one prompt line.
    const QString asked =
        withoutControlCharacters(question.title + QStringLiteral(": ") + question.body).simplified();
    // Tested before the terminal check, so the yes option also works when input is piped.
    if (m_options.answerYes) {
        printLine(m_context.err(), asked + QStringLiteral(" — ") + question.yesLabel +
                                       QStringLiteral(" (%1)").arg(m_options.answerYesOption));
        answer = true;
    } else if (!m_interactive) {
        printLine(
            m_context.err(),
            asked + QStringLiteral(" — ") + question.noLabel +
                QStringLiteral(": standard input is not a terminal (use %1)").arg(m_options.answerYesOption));
        answer = false;
    } else {
        m_context.err() << asked << QStringLiteral(" Accept? [y/N] ");
        // The prompt ends without a newline; it is flushed so that it is visible before the wait
        // starts.
        m_context.err().flush();
        const std::optional<QString> line = co_await readLine();
        // End of input becomes an empty reply. Trimming and lower-casing let " YES " match "yes".
        const QString reply = line.value_or(QString()).trimmed().toLower();
        answer = reply == QLatin1String("y") || reply == QLatin1String("yes") ||
                 reply == question.yesLabel.toLower();
    }
    co_return answer;
}

QCoro::Task<std::optional<int>> TerminalUserPort::chooseOne(ChoiceQuestion)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TerminalUserPort::askText(TextQuestion)
{
    co_return m_text;
}

QCoro::Task<std::optional<QString>> TerminalUserPort::pickFolder(FolderQuestion)
{
    co_return m_folder.isEmpty() ? std::nullopt : std::optional<QString>(m_folder);
}

QCoro::Task<std::optional<QString>> TerminalUserPort::readLine()
{
    if (!m_stdin) {
        m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(m_stdin.get(), &QSocketNotifier::activated, this, &TerminalUserPort::readAvailable);
    }
    // The notifier is on only while a line is awaited; between questions, typed input stays
    // unread.
    m_stdin->setEnabled(true);
    // One read may bring half a line: "ye" and then "s\n" take two rounds. A line already buffered
    // skips the wait.
    while (!m_ended && !m_pending.contains('\n')) {
        SignalWait changed(this, &TerminalUserPort::lineRead);
        co_await changed.done();
    }
    m_stdin->setEnabled(false);
    std::optional<QString> line;
    const qsizetype end = m_pending.indexOf('\n');
    // With "y\nno\n" buffered, this returns "y" and leaves "no\n" for the next call.
    if (end >= 0) {
        line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
    co_return line;
}

void TerminalUserPort::readAvailable()
{
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input (0) and a failed read (-1) both end the input for good.
    if (got <= 0) {
        m_ended = true;
        m_stdin->setEnabled(false);
    } else
        m_pending.append(buffer, got);
    // Emitted at the end of input too; otherwise a waiting readLine() would stay suspended.
    Q_EMIT lineRead();
}

} // namespace trovane::cli
