#pragma once

#include "app/user_port.h"
#include "cli/cli_context.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace trovane::cli {

// The person at the terminal: notices and errors go to standard error (standard
// output carries the verbs' own lines), questions are answered on standard
// input. With `acceptAll` every question is answered yes; without it, a
// standard input that is not a terminal answers no, and says so.
class TerminalUserPort final : public QObject, public UserPort
{
    Q_OBJECT

public:
    TerminalUserPort(CliContext& context, bool acceptAll, QObject* parent = nullptr);

    void showNotice(const QString& text) override;
    QCoro::Task<void> showErrorDialog(ErrorDialog dialog) override;
    QCoro::Task<std::optional<bool>> askYesNo(YesNoQuestion question) override;
    QCoro::Task<std::optional<int>> chooseOne(ChoiceQuestion question) override;
    QCoro::Task<std::optional<QString>> askText(TextQuestion question) override;

Q_SIGNALS:
    void lineRead();

private:
    // The next line of standard input without blocking the event loop (the
    // receiver keeps serving meanwhile); nullopt at its end.
    QCoro::Task<std::optional<QString>> readLine();
    void readAvailable();

    CliContext& m_context;
    bool m_acceptAll;
    bool m_interactive;
    std::unique_ptr<QSocketNotifier> m_stdin;
    QByteArray m_pending;
    bool m_ended = false;
};

} // namespace trovane::cli
