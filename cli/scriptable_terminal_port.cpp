/*
 * Puts notices, errors and questions on text streams and answers from values set beforehand or
 * from the keyboard. An empty optional means that no answer was given, which callers must tell
 * apart from a no. An error dialog also sets a flag that nothing here clears, so a verb can read
 * it once its work is done.
 */
#include "cli/scriptable_terminal_port.h"

#include "cli/cli_context.h"

#include <cstdio>
#include <unistd.h>

namespace trovane::cli {

void ScriptableTerminalPort::showNotice(const QString& text)
{
    printLine(m_out, text);
}

QCoro::Task<void> ScriptableTerminalPort::showErrorDialog(ErrorDialog dialog)
{
    m_reportedError = true;
    if (!dialog.title.isEmpty())
        printLine(m_err, dialog.title);
    printLine(m_err, dialog.message);
    if (!dialog.details.isEmpty())
        printLine(m_err, dialog.details);
    if (!dialog.suggestedAction.isEmpty())
        printLine(m_err, dialog.suggestedAction);
    co_return;
}

QCoro::Task<std::optional<bool>> ScriptableTerminalPort::askYesNo(YesNoQuestion question)
{
    std::optional<bool> answer;
    // The preset yes is tested first, so a script run from a terminal is not stopped by a prompt.
    if (m_yes) {
        answer = true;
    } else if (::isatty(STDIN_FILENO)) {
        // The terminal blocks the loop while the person types; nothing else runs in
        // a command-line verb meanwhile.
        m_err << question.title << '\n'
              << question.body << '\n'
              << QStringLiteral("[y] %1 / [n] %2: ").arg(question.yesLabel, question.noLabel);
        m_err.flush();
        char line[64] = {};
        // Only the first character counts: yes gives true and Nope gives false. A bare Enter, a
        // leading space or end of input leaves the answer empty.
        if (std::fgets(line, sizeof line, stdin)) {
            const char reply = line[0];
            if (reply == 'y' || reply == 'Y')
                answer = true;
            else if (reply == 'n' || reply == 'N')
                answer = false;
        }
    } else {
        printLine(m_err, question.title);
        printLine(m_err, QStringLiteral("Not answered: give --yes to answer yes."));
    }
    co_return answer;
}

QCoro::Task<std::optional<int>> ScriptableTerminalPort::chooseOne(ChoiceQuestion)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ScriptableTerminalPort::askText(TextQuestion)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ScriptableTerminalPort::pickFolder(FolderQuestion)
{
    // An empty folder means none was given, and becomes no answer instead of an empty path.
    co_return m_folder.isEmpty() ? std::nullopt : std::optional<QString>(m_folder);
}

} // namespace trovane::cli
