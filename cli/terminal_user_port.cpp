#include "cli/terminal_user_port.h"

#include <qcoro/qcorosignal.h>

#include <unistd.h>

namespace trovane::cli {

TerminalUserPort::TerminalUserPort(CliContext& context, bool acceptAll, QObject* parent)
    : QObject(parent), m_context(context), m_acceptAll(acceptAll), m_interactive(::isatty(STDIN_FILENO) == 1)
{
}

void TerminalUserPort::showNotice(const QString& text)
{
    printLine(m_context.err(), text);
}

QCoro::Task<void> TerminalUserPort::showErrorDialog(ErrorDialog dialog)
{
    printLine(m_context.err(),
              dialog.details.isEmpty() ? dialog.message : dialog.message + QLatin1Char(' ') + dialog.details);
    if (!dialog.suggestedAction.isEmpty())
        printLine(m_context.err(),
                  dialog.suggestedActionHeading + QStringLiteral(": ") + dialog.suggestedAction);
    co_return;
}

QCoro::Task<std::optional<bool>> TerminalUserPort::askYesNo(YesNoQuestion question)
{
    std::optional<bool> answer;
    const QString asked = question.title + QStringLiteral(": ") +
                          QString(question.body).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified();
    if (m_acceptAll) {
        printLine(m_context.err(),
                  asked + QStringLiteral(" — ") + question.yesLabel + QStringLiteral(" (--accept-all)"));
        answer = true;
    } else if (!m_interactive) {
        printLine(m_context.err(),
                  asked + QStringLiteral(" — ") + question.noLabel +
                      QStringLiteral(": standard input is not a terminal (use --accept-all)"));
        answer = false;
    } else {
        m_context.err() << asked << QStringLiteral(" Accept? [y/N] ");
        m_context.err().flush();
        const std::optional<QString> line = co_await readLine();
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
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> TerminalUserPort::readLine()
{
    if (!m_stdin) {
        m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(m_stdin.get(), &QSocketNotifier::activated, this, &TerminalUserPort::readAvailable);
    }
    m_stdin->setEnabled(true);
    while (!m_ended && !m_pending.contains('\n'))
        co_await qCoro(this, &TerminalUserPort::lineRead);
    m_stdin->setEnabled(false);
    std::optional<QString> line;
    const qsizetype end = m_pending.indexOf('\n');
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
    if (got <= 0) {
        m_ended = true;
        m_stdin->setEnabled(false);
    } else
        m_pending.append(buffer, got);
    Q_EMIT lineRead();
}

} // namespace trovane::cli
