/*
 * Turns each question the program asks into a signal and suspends the asking coroutine until the
 * window has answered it. The typed questions pack their fields into a map, pass it to ask() and
 * check the QVariant that comes back, so a dismissed dialog or an answer of the wrong type ends as
 * an empty optional or false. The open asks live in one hash: an entry is empty while it waits,
 * holds the answer once given, and goes away when its coroutine collects it. File and folder picks
 * bypass the hash and wait for their own dialog to finish.
 */
#include "app/qml/qml_user_port.h"

#include "platform/signal_wait.h"

#include <QFileDialog>

#include <qcoro/qcorosignal.h>

namespace trovane {

QmlUserPort::QmlUserPort(QObject* parent) : QObject(parent) {}

void QmlUserPort::showNotice(const QString& text)
{
    Q_EMIT noticeShown(text);
}

QCoro::Task<QVariant> QmlUserPort::ask(QString kind, QVariantMap content)
{
    // The entry must be in the hash before the ask is emitted, since answer() ignores ids it does
    // not find.
    const int id = ++m_lastId;
    m_open.insert(id, std::nullopt);
    Q_EMIT openAsksChanged();
    Q_EMIT asked(id, kind, content);
    // The answered signal wakes the wait for whichever ask was answered, so each coroutine checks
    // its own entry again. With asks 1 and 2 open, an answer to 2 leaves entry 1 empty and ask 1
    // goes on waiting. An answer given during the emit above skips the loop.
    while (!m_open.value(id).has_value()) {
        SignalWait changed(this, &QmlUserPort::answered);
        co_await changed.done();
    }
    // Taking the entry out before the signal lets listeners read the lowered count. The count
    // falls here, when the answer is collected, not in answer().
    const QVariant value = *m_open.take(id);
    Q_EMIT openAsksChanged();
    co_return value;
}

void QmlUserPort::answer(int id, const QVariant& value)
{
    const auto open = m_open.find(id);
    // The first answer stands: a second one for the same id is dropped even if the coroutine has
    // not collected the first yet.
    if (open == m_open.end() || open->has_value())
        return;
    // An undefined value from the window is stored as an invalid QVariant: dismissed.
    *open = value;
    // Emitted after the value is stored, because the woken loop looks for it in the hash.
    Q_EMIT answered(id);
}

// The content maps are built before the co_await: GCC 12 miscompiles braced lists
// inside an awaited expression.
QCoro::Task<void> QmlUserPort::showErrorDialog(ErrorDialog dialog)
{
    co_await offerErrorAction(std::move(dialog));
}

// The window answers "action" for the action button, anything else for closing.
QCoro::Task<bool> QmlUserPort::offerErrorAction(ErrorDialog dialog)
{
    QVariantMap content{
        {QStringLiteral("title"), dialog.title},
        {QStringLiteral("message"), dialog.message},
        {QStringLiteral("details"), dialog.details},
        {QStringLiteral("heading"), dialog.suggestedActionHeading},
        {QStringLiteral("suggestedAction"), dialog.suggestedAction},
        {QStringLiteral("closeLabel"), dialog.closeLabel},
        {QStringLiteral("actionLabel"), dialog.actionLabel},
    };
    const QVariant value = co_await ask(QStringLiteral("error"), std::move(content));
    // An invalid QVariant converts to an empty string, so a dismissed dialog gives false.
    co_return value.toString() == QStringLiteral("action");
}

QCoro::Task<std::optional<bool>> QmlUserPort::askYesNo(YesNoQuestion question)
{
    QVariantMap content{
        {QStringLiteral("title"), question.title},
        {QStringLiteral("body"), question.body},
        {QStringLiteral("noLabel"), question.noLabel},
        {QStringLiteral("yesLabel"), question.yesLabel},
        {QStringLiteral("destructive"), question.destructive},
    };
    const QVariant value = co_await ask(QStringLiteral("yesNo"), std::move(content));
    std::optional<bool> answer;
    // The exact type is compared instead of converting, as toBool() would turn a dismissal into a
    // "no".
    if (value.typeId() == QMetaType::Bool)
        answer = value.toBool();
    co_return answer;
}

QCoro::Task<std::optional<int>> QmlUserPort::chooseOne(ChoiceQuestion question)
{
    const qsizetype count = question.labels.size();
    QVariantMap content{
        {QStringLiteral("title"), question.title},
        {QStringLiteral("labels"), question.labels},
    };
    const QVariant value = co_await ask(QStringLiteral("choice"), std::move(content));
    bool isNumber = false;
    // The index must lie within the labels: with three of them, 0 to 2 are accepted, while 3 or a
    // dismissal gives no choice.
    const int index = value.isValid() ? value.toInt(&isNumber) : -1;
    std::optional<int> answer;
    if (isNumber && index >= 0 && index < count)
        answer = index;
    co_return answer;
}

QCoro::Task<std::optional<QString>> QmlUserPort::askText(TextQuestion question)
{
    QVariantMap content{
        {QStringLiteral("title"), question.title},
        {QStringLiteral("initialText"), question.initialText},
        {QStringLiteral("hint"), question.hint},
        {QStringLiteral("helperText"), question.helperText},
        {QStringLiteral("cancelLabel"), question.cancelLabel},
        {QStringLiteral("acceptLabel"), question.acceptLabel},
    };
    const QVariant value = co_await ask(QStringLiteral("text"), std::move(content));
    std::optional<QString> answer;
    // An empty text is still an answer here; only a dismissal gives nothing.
    if (value.typeId() == QMetaType::QString)
        answer = value.toString();
    co_return answer;
}

QCoro::Task<std::optional<QString>> QmlUserPort::scanCode()
{
    QVariantMap content;
    const QVariant value = co_await ask(QStringLiteral("scan"), std::move(content));
    std::optional<QString> answer;
    // Unlike askText(), an empty text counts as nothing scanned.
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        answer = value.toString();
    co_return answer;
}

void QmlUserPort::openPage(Page page)
{
    switch (page) {
    case Page::receiveCode:
        Q_EMIT pageOpened(QStringLiteral("receiveCode"));
        break;
    }
}

QCoro::Task<std::optional<QStringList>> QmlUserPort::pickFiles(FilesPick request)
{
    // The dialog lives in the coroutine's frame, so it survives the suspension below and is
    // destroyed when the coroutine ends. open() returns at once, and the result comes with the
    // finished signal.
    QFileDialog dialog(nullptr, request.title);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.open();
    const auto result = co_await qCoro(&dialog, &QDialog::finished);
    std::optional<QStringList> paths;
    if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        paths = dialog.selectedFiles();
    co_return paths;
}

QCoro::Task<std::optional<QString>> QmlUserPort::pickFolder(FolderQuestion request)
{
    QFileDialog dialog(nullptr, request.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.open();
    const auto result = co_await qCoro(&dialog, &QDialog::finished);
    std::optional<QString> path;
    // The check for an empty selection also protects constFirst(), which needs at least one
    // element.
    if (result == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        path = dialog.selectedFiles().constFirst();
    co_return path;
}

} // namespace trovane
