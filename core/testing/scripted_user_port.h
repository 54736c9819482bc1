#pragma once

#include "core/user_port.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <exception>
#include <optional>

namespace trovane {

// A UserPort without a person: it records everything shown and answers from queues
// the caller fills, falling back to dismissing (tests) or accepting everything
// (the command line's --accept-all). Asks can be held open until release(), to see
// what the application does while a dialog is showing.
class ScriptedUserPort final : public QObject, public UserPort
{
    Q_OBJECT

public:
    // How asks are answered when their queue is empty.
    enum class Fallback
    {
        dismiss, // nullopt everywhere
        accept,  // yes, the first entry, the initial text
    };

    explicit ScriptedUserPort(Fallback fallback = Fallback::dismiss, QObject* parent = nullptr);

    void showNotice(const QString& text) override;
    QCoro::Task<void> showErrorDialog(ErrorDialog dialog) override;
    QCoro::Task<bool> offerErrorAction(ErrorDialog dialog) override;
    QCoro::Task<std::optional<bool>> askYesNo(YesNoQuestion question) override;
    QCoro::Task<std::optional<int>> chooseOne(ChoiceQuestion question) override;
    QCoro::Task<std::optional<QString>> askText(TextQuestion question) override;
    QCoro::Task<std::optional<QStringList>> pickFiles(FilesPick request) override;
    QCoro::Task<std::optional<QString>> pickFolder(FolderQuestion question) override;
    void openPage(Page page) override;

    // What was shown, in order.
    const QStringList& notices() const { return m_notices; }
    const QList<ErrorDialog>& errorDialogs() const { return m_errorDialogs; }
    const QList<YesNoQuestion>& yesNoQuestions() const { return m_yesNoQuestions; }
    const QList<ChoiceQuestion>& choiceQuestions() const { return m_choiceQuestions; }
    const QList<TextQuestion>& textQuestions() const { return m_textQuestions; }
    const QList<FolderQuestion>& folderQuestions() const { return m_folderQuestions; }
    const QList<FilesPick>& filesPicks() const { return m_filesPicks; }
    const QList<Page>& pages() const { return m_pages; }

    // Answers, used in order.
    void answerYesNo(std::optional<bool> answer) { m_yesNoAnswers.append(answer); }
    // Whether an error dialog's action button is chosen; unanswered: it is closed.
    void answerErrorAction(bool chosen) { m_errorActionAnswers.append(chosen); }
    void answerChoice(std::optional<int> answer) { m_choiceAnswers.append(answer); }
    void answerText(std::optional<QString> answer) { m_textAnswers.append(std::move(answer)); }
    // Picks have no sensible "accept" fallback: unanswered, they are cancelled.
    void answerFiles(std::optional<QStringList> paths) { m_filesAnswers.append(std::move(paths)); }
    void answerFolder(std::optional<QString> path) { m_folderAnswers.append(std::move(path)); }

    // The next ask (of any kind) fails with this error instead of showing anything.
    void failNextAsk(std::exception_ptr error) { m_nextFailure = std::move(error); }

    // While holding, asks stay open until release(), which answers all open ones.
    void setHolding(bool holding) { m_holding = holding; }
    void release();
    int openAsks() const { return m_openAsks; }

Q_SIGNALS:
    void shown();
    void released();

private:
    QCoro::Task<void> waitForRelease();
    void throwIfFailing();
    template <typename T>
    // The next scripted answer, or the fallback when none is left.
    static std::optional<T> nextAnswer(QList<std::optional<T>>& answers, std::optional<T> fallback);

    Fallback m_fallback;
    bool m_holding = false;
    int m_openAsks = 0;
    std::exception_ptr m_nextFailure;
    QStringList m_notices;
    QList<ErrorDialog> m_errorDialogs;
    QList<YesNoQuestion> m_yesNoQuestions;
    QList<ChoiceQuestion> m_choiceQuestions;
    QList<TextQuestion> m_textQuestions;
    QList<FolderQuestion> m_folderQuestions;
    QList<Page> m_pages;
    QList<std::optional<bool>> m_yesNoAnswers;
    QList<bool> m_errorActionAnswers;
    QList<std::optional<int>> m_choiceAnswers;
    QList<std::optional<QString>> m_textAnswers;
    QList<FilesPick> m_filesPicks;
    QList<std::optional<QStringList>> m_filesAnswers;
    QList<std::optional<QString>> m_folderAnswers;
};

} // namespace trovane
