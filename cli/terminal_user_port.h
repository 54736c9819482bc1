#pragma once

#include "cli/cli_context.h"
#include "core/user_port.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace trovane::cli {

// How a verb wants the person at the terminal to be asked.
struct TerminalPortOptions
{
    // Notices are the verb's result (standard output) or remarks beside its own
    // lines (standard error, the default: `receive` prints event lines on standard output).
    bool noticesOnStandardOutput = false;
    // Every question is answered yes without asking.
    bool answerYes = false;
    // The option that answers yes, named when a question cannot be asked.
    QString answerYesOption = QStringLiteral("--accept-all");
    // Off: notices are dropped (the verb prints its own result).
    bool noticesShown = true;
};

// The person at the terminal. Questions are answered on standard input without
// blocking the event loop (a receiver keeps serving meanwhile); with `answerYes`
// every question is answered yes, and a standard input that is not a terminal
// answers no and says so. Error dialogs go to standard error; a folder pick is
// answered with the folder the command line gave. Text from other devices (their
// names) is printed without control characters, so an escape sequence in a
// name is never interpreted by the terminal.
class TerminalUserPort final : public QObject, public UserPort
{
    Q_OBJECT

public:
    TerminalUserPort(CliContext& context, TerminalPortOptions options = {}, QObject* parent = nullptr);

    void setAnswerYes(bool yes) { m_options.answerYes = yes; }
    void setAnswerYesOption(const QString& option) { m_options.answerYesOption = option; }
    void setNoticesOnStandardOutput(bool out) { m_options.noticesOnStandardOutput = out; }
    // Off: notices are dropped, for a verb that prints its own result instead.
    void setNoticesShown(bool shown) { m_options.noticesShown = shown; }
    void answerFolderWith(const QString& folder) { m_folder = folder; }
    // The text a text question (the device name) is answered with; unset: cancelled.
    void answerTextWith(const QString& text) { m_text = text; }
    // Whether an error dialog was shown: the verb then exits with a failure.
    bool reportedError() const { return m_reportedError; }

    void showNotice(const QString& text) override;
    QCoro::Task<void> showErrorDialog(ErrorDialog dialog) override;
    QCoro::Task<std::optional<bool>> askYesNo(YesNoQuestion question) override;
    QCoro::Task<std::optional<int>> chooseOne(ChoiceQuestion question) override;
    QCoro::Task<std::optional<QString>> askText(TextQuestion question) override;
    QCoro::Task<std::optional<QString>> pickFolder(FolderQuestion question) override;

Q_SIGNALS:
    void lineRead();

private:
    // The next line of standard input; nullopt at its end.
    QCoro::Task<std::optional<QString>> readLine();
    void readAvailable();

    CliContext& m_context;
    TerminalPortOptions m_options;
    bool m_interactive;
    QString m_folder;
    std::optional<QString> m_text;
    bool m_reportedError = false;
    std::unique_ptr<QSocketNotifier> m_stdin;
    QByteArray m_pending;
    bool m_ended = false;
};

} // namespace trovane::cli
