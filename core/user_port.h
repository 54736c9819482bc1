#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Everything the application asks of the person goes through a UserPort: the window
// answers with dialogs, the command line on the terminal or by flags, tests from a
// script. Each ask is awaited; the application never touches a dialog itself.
//
// New kinds of ask (picking files, opening a page) are added as a request struct and
// one more virtual function, so existing ports keep compiling where a default fits.

namespace trovane {

// The error dialog: what failed, the error's own text, and what to try next.
struct ErrorDialog
{
    // Empty for the front end's own localized label for alert dialogs.
    QString title;
    QString message;
    // The error's text when it adds something to the message; empty: not shown.
    QString details;
    QString suggestedActionHeading;
    QString suggestedAction;
    QString closeLabel;
    // A button that does something about the failure (try a send again); empty: none.
    QString actionLabel;

    bool operator==(const ErrorDialog&) const = default;
};

// A question answered by one of two buttons, e.g. accepting a connection request.
struct YesNoQuestion
{
    QString title;
    QString body;
    QString noLabel;
    QString yesLabel;
    // The yes button destroys something (reset, delete) and is styled as a warning.
    bool destructive = false;

    bool operator==(const YesNoQuestion&) const = default;
};

// A choice of one entry of a list, e.g. the device to send to.
struct ChoiceQuestion
{
    QString title;
    QStringList labels;

    bool operator==(const ChoiceQuestion&) const = default;
};

// A line of text to enter, e.g. the device name.
struct TextQuestion
{
    QString title;
    QString initialText;
    QString hint;
    QString helperText;
    QString cancelLabel;
    QString acceptLabel;

    bool operator==(const TextQuestion&) const = default;
};

// Files to send, chosen in the platform's file dialog. Only paths come back: the
// caller reads names and sizes, never the contents.
struct FilesPick
{
    QString title;
    bool multiple = true;

    bool operator==(const FilesPick&) const = default;
};

// A folder to choose, e.g. where received files go.
struct FolderQuestion
{
    QString title;
    // Where the picker opens; empty for the platform's choice.
    QString startFolder;

    bool operator==(const FolderQuestion&) const = default;
};

// Pages the application opens over the home screen.
enum class Page
{
    receiveCode, // this device's receive code (QR) with the reset action
};

class UserPort
{
public:
    virtual ~UserPort() = default;

    // A transient one-line notice; returns at once (notices queue up on their own).
    virtual void showNotice(const QString& text) = 0;

    // Completes when the person closed the dialog.
    virtual QCoro::Task<void> showErrorDialog(ErrorDialog dialog) = 0;
    // The same with the dialog's action button: true when the person chose it.
    // A port without buttons shows the dialog and answers no.
    virtual QCoro::Task<bool> offerErrorAction(ErrorDialog dialog);

    // True for yes, false for no, nullopt when dismissed.
    virtual QCoro::Task<std::optional<bool>> askYesNo(YesNoQuestion question) = 0;

    // The index of the chosen label, nullopt when dismissed.
    virtual QCoro::Task<std::optional<int>> chooseOne(ChoiceQuestion question) = 0;

    // The entered text, nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> askText(TextQuestion question) = 0;

    // The chosen paths, in the dialog's order; nullopt when cancelled. A port without
    // dialogs (the command line) has nothing to pick from and cancels.
    virtual QCoro::Task<std::optional<QStringList>> pickFiles(FilesPick request);
    // The chosen folder's path; nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFolder(FolderQuestion question);

    // Opens a page; returns at once. Ports without pages ignore it.
    virtual void openPage(Page) {}

    // Opens the QR scanner and completes with the text of the first code it read;
    // nullopt when it closed without one. A port without a scanner reads nothing.
    virtual QCoro::Task<std::optional<QString>> scanCode();
};

} // namespace trovane
