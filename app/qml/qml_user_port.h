#pragma once

#include "core/user_port.h"

#include <QHash>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace trovane {

// The window's side of the user port. Every ask becomes one `asked` signal that the
// window's dialogs answer through answer(id, value); the asking coroutine waits for
// its own id, so several asks can be open at once (an error while a connection
// request is showing) and the window shows them one after another. File and folder
// picks use the platform dialogs of Qt Widgets: Qt Quick's own file dialog returns a
// single file in multi-select mode.
// Not final: the QML type registration derives from it.
class QmlUserPort : public QObject, public UserPort
{
    Q_OBJECT
    QML_NAMED_ELEMENT(UserPort)
    QML_UNCREATABLE("The window's user port is made by the program")
    Q_PROPERTY(int openAsks READ openAsks NOTIFY openAsksChanged)

public:
    explicit QmlUserPort(QObject* parent = nullptr);

    void showNotice(const QString& text) override;
    QCoro::Task<void> showErrorDialog(ErrorDialog dialog) override;
    QCoro::Task<bool> offerErrorAction(ErrorDialog dialog) override;
    QCoro::Task<std::optional<bool>> askYesNo(YesNoQuestion question) override;
    QCoro::Task<std::optional<int>> chooseOne(ChoiceQuestion question) override;
    QCoro::Task<std::optional<QString>> askText(TextQuestion question) override;
    QCoro::Task<std::optional<QStringList>> pickFiles(FilesPick request) override;
    QCoro::Task<std::optional<QString>> pickFolder(FolderQuestion request) override;
    // The scanner is an ask of kind "scan" that the scanner page answers with the
    // code's text (or dismisses).
    QCoro::Task<std::optional<QString>> scanCode() override;
    void openPage(Page page) override;

    // The dialog of ask `id` closed with `value`: true/false for yes/no, an index for a
    // choice, a text for a text, anything for the error dialog; an undefined value is
    // "dismissed". Answers to asks that are not open are ignored.
    Q_INVOKABLE void answer(int id, const QVariant& value);

    int openAsks() const { return static_cast<int>(m_open.size()); }

Q_SIGNALS:
    void noticeShown(const QString& text);
    // kind: "error", "yesNo", "choice", "text", "scan"; content: the request's fields by name.
    void asked(int id, const QString& kind, const QVariantMap& content);
    void answered(int id);
    void openAsksChanged();
    // name: "receiveCode".
    void pageOpened(const QString& name);

private:
    // Emits the ask and completes with its answer.
    QCoro::Task<QVariant> ask(QString kind, QVariantMap content);

    int m_lastId = 0;
    // Open asks and, once given, their answers (an answer may come before the asking
    // coroutine waits for it, e.g. from a test that answers inside `asked`).
    QHash<int, std::optional<QVariant>> m_open;
};

} // namespace trovane
