/*
 * Starts the command-line and window programs as real processes, with the display variables
 * removed, and checks exit code, text and output stream for each command line. Table rows feed
 * `answers`, which goes through `run` to collect a `Run` and compares it with the row. A second
 * table checks the width of the help texts. The rows share one profile folder, so what one run
 * stores is there for the next.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Both programs as a newcomer tries them: help and version on standard output, a slip
// named in one line, every refusal in words, and nothing that needs a display.
class TestCommandLine : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays -1 when a run times out or crashes. No row expects -1, so such a run fails at the
        // first comparison.
        int exitCode = -1;
        QString out;
        QString err;
    };

    // Lives as long as the test object and is handed to the command line alone; the window program
    // gets no profile argument.
    QTemporaryDir m_profile;

    // No window system at all: what a terminal over SSH offers.
    static QProcessEnvironment withoutDisplay()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since a platform chosen there, such as `offscreen`, would let
        // a program start its window system without a display and hide the need for one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        return environment;
    }

    Run run(const QString& program, QStringList arguments)
    {
        // Each prepend goes to the front, so the path is put in first and the option second:
        // `help` becomes `--profile PATH help`. In the row that passes a lone `--profile`, the
        // arguments become `--profile PATH --profile`, and it is the last one that lacks its
        // value.
        if (program == QLatin1String(TROVANE_CLI))
            arguments.prepend(m_profile.path()), arguments.prepend(QStringLiteral("--profile"));
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(program, arguments);
        // Standard input ends at once, so a program that reads it meets the end of input instead
        // of waiting for the time limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("onStandardOutput");
        QTest::addColumn<QString>("says");
        const QString cli = QStringLiteral(TROVANE_CLI);
        const QString window = QStringLiteral(TROVANE_WINDOW);
        const QString version = QStringLiteral(TROVANE_VERSION);
        // `out` names the stream that must hold `says`; `answers` requires the other one to be
        // empty. `says` is matched as a part of the text, so a row need not spell out the whole
        // answer.
        const auto addRow = [](const char* name, const QString& program, const QStringList& arguments,
                               int exitCode, bool out, const QString& says) {
            QTest::newRow(name) << program << arguments << exitCode << out << says;
        };
        addRow("cli --help", cli, {"--help"}, 0, true, "usage: trovane-cli");
        addRow("cli -h", cli, {"-h"}, 0, true, "usage: trovane-cli");
        addRow("cli help", cli, {"help"}, 0, true, "usage: trovane-cli");
        addRow("cli help VERB", cli, {"help", "send"}, 0, true, "send --to DEVICE");
        addRow("cli VERB --help", cli, {"sync", "--help"}, 0, true, "sync add FOLDER --to DEVICE");
        addRow("cli --version", cli, {"--version"}, 0, true, "trovane-cli " + version);
        // Exit code 2 marks a command line that could not be understood: an unknown verb or
        // option, a missing value, arguments that do not fit the verb.
        addRow("unknown verb", cli, {"sedn", "a.txt"}, 2, false, "unknown verb 'sedn'. Did you mean 'send'?");
        // Nothing resembles this verb, so the answer points to the help where the row above offers
        // a guess.
        addRow("unknown verb far off", cli, {"frobnicate"}, 2, false,
               "unknown verb 'frobnicate'. Run 'trovane-cli --help'");
        addRow("unknown option", cli, {"--verison"}, 2, false,
               "unknown option '--verison'. Did you mean '--version'?");
        addRow("option without its value", cli, {"--profile"}, 2, false, "--profile needs a folder");
        addRow("verb arguments that do not fit", cli, {"pair"}, 2, false,
               "the arguments of 'pair' do not fit");
        // Exit code 1 marks a command line that was understood but whose content was refused, here
        // a `pair` argument that does not parse.
        addRow("record that is not JSON", cli, {"pair", "not json"}, 1, false, "The record is not JSON.");
        addRow("Sync of a folder that is not there", cli, {"sync", "add", "/nonexistent", "--to", "vm"}, 1,
               false, "There is no folder at /nonexistent.");
        addRow("rate that is not a number", cli, {"send", "--to", "vm", "--max-rate", "fast", "a.txt"}, 1,
               false, "--max-rate needs a number of bytes per second");
        addRow("rename on a terminal", cli, {"rename", "Den"}, 0, true, "This device is now called Den.");
        // The window program has to answer these before it needs a window system, because `run`
        // leaves it no display to connect to.
        addRow("window --help without a display", window, {"--help"}, 0, true, "usage: trovane");
        addRow("window -h without a display", window, {"-h"}, 0, true, "usage: trovane");
        addRow("window --version without a display", window, {"--version"}, 0, true, "trovane " + version);
    }

    void answers()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(bool, onStandardOutput);
        QFETCH(QString, says);
        const Run result = run(program, arguments);
        QCOMPARE(result.exitCode, exitCode);
        // The row picks which stream is checked for the text. The references stay valid because
        // `result` outlives them.
        const QString& shown = onStandardOutput ? result.out : result.err;
        const QString& other = onStandardOutput ? result.err : result.out;
        QVERIFY2(shown.contains(says), qPrintable(shown));
        QVERIFY2(other.isEmpty(), qPrintable(other));
        // Library exceptions are no way to tell a person what went wrong.
        QVERIFY2(!shown.contains(QLatin1String("exception")), qPrintable(shown));
        // A terminal shows no QR code.
        QVERIFY2(!shown.contains(QLatin1String("Show a new QR code")), qPrintable(shown));
        // A slip or a refusal is one line; a verb's usage may follow a misfit.
        if (exitCode != 0 && !shown.contains(QLatin1String("usage:")))
            QVERIFY2(shown.trimmed().count(QLatin1Char('\n')) <= 1, qPrintable(shown));
    }

    void helpFitsATerminal_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("cli") << QStringLiteral(TROVANE_CLI) << QStringList{"--help"};
        QTest::newRow("cli verb") << QStringLiteral(TROVANE_CLI) << QStringList{"help", "receive"};
        QTest::newRow("window") << QStringLiteral(TROVANE_WINDOW) << QStringList{"--help"};
    }

    void helpFitsATerminal()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const Run result = run(program, arguments);
        QCOMPARE(result.exitCode, 0);
        // Up to 79 characters pass, which leaves the last column of an 80-column terminal free.
        // The empty piece after the final line break passes as well.
        for (const QString& line : result.out.split(QLatin1Char('\n')))
            QVERIFY2(line.size() < 80, qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
