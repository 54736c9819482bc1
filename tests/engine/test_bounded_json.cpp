/*
 * Checks the bounds that `readBoundedJson` puts on nesting depth and on the number of values, with
 * texts exactly at a bound and just past it. A text within bounds must give the same tree as the
 * plain nlohmann parser; one past a bound must raise `FormatError` with the expected message. The
 * same is checked for the overload that hands the elements of one named list to a callback.
 * Malformed text must raise the parser's own error instead.
 */
#include "engine/net/bounded_json.h"
#include "platform/errors.h"

#include <QTest>

using namespace trovane;

namespace {

// All openers come first, then all closers: `nested(3)` is `[[[]]]`, three levels deep.
QByteArray nested(int levels, const char* open = "[", const char* close = "]")
{
    return QByteArray(open).repeated(levels) + QByteArray(close).repeated(levels);
}

// `count` values: one array holding count - 1 small ones.
QByteArray valueList(int count)
{
    // The array itself counts as one value, so the loop starts at 1: `valueList(3)` gives `[0,0]`,
    // an array and two numbers.
    QByteArray text = "[";
    for (int i = 1; i < count; ++i)
        text += i == 1 ? "0" : ",0";
    return text + "]";
}

} // namespace

// The reader for JSON from outside: its bounds hold exactly, whatever the shape.
class TestBoundedJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bounds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal"); // empty: read
        ReceiverLimits limits;
        const QString tooDeep = QStringLiteral("The JSON text nests deeper than 32 levels.");
        const QString tooMany = QStringLiteral("The JSON text holds more than 1000 values.");
        QTest::newRow("arrays at the depth bound") << nested(limits.maxJsonDepth) << QString();
        QTest::newRow("arrays one past") << nested(limits.maxJsonDepth + 1) << tooDeep;
        // 32 objects are opened around the innermost `{}`, which makes the 33rd level.
        QTest::newRow("objects one past")
            << QByteArray(R"({"a":)").repeated(32) + "{}" + QByteArray("}").repeated(32) << tooDeep;
        QTest::newRow("500,000 levels") << nested(500'000) << tooDeep;
        // The text never closes its arrays, so reading to its end would give a parse error.
        // Expecting the depth message shows that the bound stops the reader on the way down.
        QTest::newRow("unclosed 500,000 levels") << QByteArray("[").repeated(500'000) << tooDeep;
        QTest::newRow("values at the bound") << valueList(1000) << QString();
        QTest::newRow("values one past") << valueList(1001) << tooMany;
        // The outer array and 1001 empty objects make 1002 values.
        QTest::newRow("empty objects past") << "[" + QByteArray("{},").repeated(1000) + "{}]" << tooMany;
        // The key repeats, so a finished tree would keep a single member. The refusal shows that
        // values are counted as they are read, not as they are stored.
        QTest::newRow("object members past")
            << "{" + QByteArray(R"("k":1,)").repeated(1000) + R"("k":1})" << tooMany;
    }

    void bounds()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        ReceiverLimits limits;
        // Matches the number in the expected message and keeps the texts short; the depth bound
        // keeps its default.
        limits.maxJsonValues = 1000;
        try {
            const nlohmann::json json = readBoundedJson(text, limits);
            QVERIFY2(refusal.isEmpty(), "read a text past a bound");
            // Both sides are dumped by the same library, so spacing in the input plays no part.
            QCOMPARE(json.dump(), nlohmann::json::parse(text.toStdString()).dump());
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), refusal);
        }
    }

    // A streamed list's elements arrive one by one, whole and in order, and the
    // rest of the text is the tree it would have been with that list empty; the
    // bounds count the elements too.
    void streamedListElements_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("elements"); // as one JSON list
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<QString>("refusal");
        // Only the outermost `files` list is streamed; the one inside `b` stays in the tree.
        // nlohmann::json sorts object keys, so it does not matter that the expected text puts
        // `files` last.
        QTest::newRow("objects, values and nested lists")
            << QByteArray(R"({"a":1,"files":[{"x":1},2,[3,{"y":[4]}],null],"b":{"files":[5]}})")
            << QByteArray(R"([{"x":1},2,[3,{"y":[4]}],null])")
            << QByteArray(R"({"a":1,"b":{"files":[5]},"files":[]})") << QString();
        // An object under the streamed name is left in the tree whole, and the callback gets
        // nothing.
        QTest::newRow("member that is no list") << QByteArray(R"({"files":{"k":[1]}})") << QByteArray("[]")
                                                << QByteArray(R"({"files":{"k":[1]}})") << QString();
        QTest::newRow("values past, within elements")
            << "{\"files\":[" + QByteArray("{},").repeated(1000) + "{}]}" << QByteArray() << QByteArray()
            << QStringLiteral("The JSON text holds more than 1000 values.");
        // The object and its list are two levels, and 31 more inside the element reach 33.
        QTest::newRow("depth past, within an element")
            << "{\"files\":[" + nested(31) + "]}" << QByteArray() << QByteArray()
            << QStringLiteral("The JSON text nests deeper than 32 levels.");
    }

    void streamedListElements()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, elements);
        QFETCH(QByteArray, rest);
        QFETCH(QString, refusal);
        ReceiverLimits limits;
        limits.maxJsonValues = 1000;
        // Begins as an array, not null, so that a text without elements dumps as `[]`.
        nlohmann::json seen = nlohmann::json::array();
        try {
            const nlohmann::json json = readBoundedJson(
                text, "files", [&](nlohmann::json&& element) { seen.push_back(element); }, limits);
            QVERIFY2(refusal.isEmpty(), "read a text past a bound");
            QCOMPARE(seen.dump(), nlohmann::json::parse(elements.toStdString()).dump());
            QCOMPARE(json.dump(), nlohmann::json::parse(rest.toStdString()).dump());
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), refusal);
        }
    }

    // Malformed text keeps the reader's own error, as any unreadable body.
    void malformedTextIsTheReadersError()
    {
        // The byte C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one.
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, readBoundedJson("{\"a\":\"\xc3\x28\"}"));
        QVERIFY_THROWS_EXCEPTION(nlohmann::json::parse_error, readBoundedJson("[1,"));
    }
};

QTEST_GUILESS_MAIN(TestBoundedJson)
#include "test_bounded_json.moc"
