// The window loaded as the program loads it, offscreen: it must build in every layout
// and language without a QML warning, and its dialogs must answer the user port from
// the keyboard alone.

#include "app/home_layout.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "app/qml_user_port.h"
#include "await_task.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using namespace trovane::test;

namespace {

QStringList collectedWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings.append(message);
}

// One window with its own shell, as main() makes it.
struct Window
{
    QmlUserPort port;
    HomeLayout layout;
    Shell shell{&port, &layout, nullptr};
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    explicit Window(const QString& language, int width)
    {
        Texts::setPreferredLanguage(language);
        engine = std::make_unique<QQmlApplicationEngine>();
        Shell::provideTo(*engine, &shell);
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
        if (!engine->rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        if (window) {
            window->resize(width, 700);
            window->requestActivate();
        }
    }
    ~Window() { engine.reset(); }
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qInstallMessageHandler(collectWarnings);
    }

    void init() { collectedWarnings.clear(); }

    void buildsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        const auto addRow = [](const char* language, int width) {
            QTest::addRow("%s %d", language, width) << QString::fromLatin1(language) << width;
        };
        addRow("en", 1280);
        addRow("en", 720);
        addRow("ar", 1280);
        addRow("de", 400);
        addRow("ja", 900);
    }

    void buildsWithoutWarnings()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        Window w(language, width);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QCOMPARE(w.layout.desktop(), width > 720);
        w.shell.leaveSplash();
        // Every tab of the layout is built at least once.
        for (int tab = HomeLayout::MyFilesTab; tab <= HomeLayout::TransfersTab; ++tab)
            w.layout.selectMobileTab(tab);
        w.layout.setAsideTab(HomeLayout::Transfers);
        w.layout.setDeskSource(HomeLayout::Received);
        QTest::qWait(50);
        QVERIFY2(collectedWarnings.isEmpty(), qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
    }

    void dialogsAnswerFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("Enter accepts") << int(Qt::Key_Return) << QVariant(true);
        QTest::newRow("Escape dismisses") << int(Qt::Key_Escape) << QVariant();
    }

    void dialogsAnswerFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(QVariant, answer);
        Window w(QStringLiteral("en"), 1000);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();

        const YesNoQuestion question{QStringLiteral("Connection request"),
                                     QStringLiteral("Desk wants to connect."), QStringLiteral("Deny"),
                                     QStringLiteral("Accept")};
        QTimer::singleShot(300, w.window, [&] { QTest::keyClick(w.window, Qt::Key(key)); });
        const std::optional<bool> got = awaitTask(w.port.askYesNo(question));
        QCOMPARE(got.has_value() ? QVariant(*got) : QVariant(), answer);
        QCOMPARE(w.port.openAsks(), 0);
    }

    // Asks made together are shown one after another, each answered on its own.
    void asksQueueUp()
    {
        Window w(QStringLiteral("en"), 1000);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        ErrorDialog error;
        error.message = QStringLiteral("Could not start receiving.");
        error.closeLabel = QStringLiteral("OK");
        auto errorClosed = w.port.showErrorDialog(error);
        auto name = w.port.askText({QStringLiteral("Device name"), QStringLiteral("Laptop")});
        QCOMPARE(w.port.openAsks(), 2);
        QTimer::singleShot(300, w.window, [&] { QTest::keyClick(w.window, Qt::Key_Return); });
        awaitTask(std::move(errorClosed));
        QTimer::singleShot(300, w.window, [&] {
            QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
            for (const char key : {'D', 'e', 's', 'k'})
                QTest::keyClick(w.window, key);
            QTest::keyClick(w.window, Qt::Key_Return);
        });
        QCOMPARE(awaitTask(std::move(name)), std::optional<QString>(QStringLiteral("Desk")));
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
