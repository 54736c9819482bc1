/*
 * Runs middleEllipsis over a table of texts and widths and compares the whole shortened string.
 * Passing in a fixed measuring function keeps the results independent of fonts, so no GUI
 * application is needed.
 */
#include "app/middle_ellipsis.h"

#include <QTest>

#include <limits>

using namespace trovane;

namespace {

// Every character is 10 wide, so widths are counts the cases can be read from.
qreal tenPerCharacter(const QString& text)
{
    return text.size() * 10.0;
}

} // namespace

class TestMiddleEllipsis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shortens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QString>("shown");
        const auto addRow = [](const char* name, const char* text, qreal width, const char* shown) {
            QTest::newRow(name) << QString::fromUtf8(text) << width << QString::fromUtf8(shown);
        };
        addRow("fits", "report.pdf", 100, "report.pdf");
        addRow("empty", "", 5, "");
        // Zero width returns the text whole, whereas the small positive width in the last row
        // leaves a lone ellipsis.
        addRow("no width", "report.pdf", 0, "report.pdf");
        addRow("unbounded", "report.pdf", std::numeric_limits<qreal>::infinity(), "report.pdf");
        // Twelve characters fit: five for .jpeg, one for the ellipsis and six for the start.
        addRow("keeps a five-character extension", "holiday-in-the-mountains.jpeg", 120, "holida….jpeg");
        addRow("no dot keeps about 60 % of the start", "abcdefghijklmnopqrstuvwxyz", 110, "abcdef…wxyz");
        // Nine characters remain beside the ellipsis; 60 % of that is 5.4, and the expected six
        // and three need it rounded up.
        addRow("extension of nine or more is no extension", "archive.backup-old", 100, "archiv…old");
        addRow("dot first is no extension", ".bashrc-and-more", 80, ".bash…re");
        addRow("separator after the dot", "photos-from-trip.d/x1", 80, "photo…x1");
        addRow("nothing fits", "abcdefghijklmnop.txt", 5, "…");
    }

    void shortens()
    {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(QString, shown);
        QCOMPARE(middleEllipsis(text, width, tenPerCharacter), shown);
    }
};

QTEST_GUILESS_MAIN(TestMiddleEllipsis)
#include "test_middle_ellipsis.moc"
