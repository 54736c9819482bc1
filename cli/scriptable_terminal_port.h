#pragma once

#include "app/user_port.h"

#include <QTextStream>

namespace trovane::cli {

// Asks on the terminal: notices go to standard output, error dialogs to standard
// error, questions are answered by typing y or n when standard input is a terminal.
// Scripts answer ahead: `yes` answers every question with yes, and a folder pick is
// answered with the folder given on the command line.
class ScriptableTerminalPort final : public UserPort
{
public:
    ScriptableTerminalPort(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}

    void answerYesToAll(bool yes) { m_yes = yes; }
    void answerFolderWith(const QString& folder) { m_folder = folder; }
    // Whether an error dialog was shown: the verb then exits with a failure.
    bool reportedError() const { return m_reportedError; }

    void showNotice(const QString& text) override;
    QCoro::Task<void> showErrorDialog(ErrorDialog dialog) override;
    QCoro::Task<std::optional<bool>> askYesNo(YesNoQuestion question) override;
    QCoro::Task<std::optional<int>> chooseOne(ChoiceQuestion question) override;
    QCoro::Task<std::optional<QString>> askText(TextQuestion question) override;
    QCoro::Task<std::optional<QString>> pickFolder(FolderQuestion question) override;

private:
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_yes = false;
    QString m_folder;
    bool m_reportedError = false;
};

} // namespace trovane::cli
