/*
 * Sets a text and a width on the label, then reads back the lines it laid out, the tooltip and the
 * height. Each test sets the full text before asking for heightForWidth(), and shows the label
 * before reading its text, since Qt holds back the resize event of a hidden widget until it is
 * shown. The original stays available through fullText() however much is cut.
 */
#include "widgets/elided_lines_label.h"

#include <QTest>

// A wrapped label that keeps to its lines: cut with an ellipsis when the text needs more,
// whole when it fits.
class ElidedLinesLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void cutsTheLastLineWithAnEllipsis_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        const QString english = QStringLiteral("Sign in to the deployment console to roll out the release that the "
                                               "user asked for in this conversation, then verify the health checks");
        const QString chinese =
            QStringLiteral("登录部署控制台，发布用户在本次对话中要求的版本，随后检查服务健康状态并汇报结果");
        QTest::newRow("English, narrow") << english << 160 << true;
        QTest::newRow("Chinese, narrow") << chinese << 120 << true;
        // With no space to wrap at, the word itself has to be broken to keep within the width.
        QTest::newRow("one long word") << QString(QLatin1Char('x')).repeated(200) << 120 << true;
        QTest::newRow("English, wide") << english << 2000 << false;
        QTest::newRow("short") << QStringLiteral("Deploy") << 160 << false;
        // The line breaks alone make three lines, one over the limit, though each word is short.
        QTest::newRow("line breaks past two lines") << QStringLiteral("one\ntwo\nthree") << 300 << true;
    }
    void cutsTheLastLineWithAnEllipsis()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, cut);
        ElidedLinesLabel label;
        label.setFullText(text);
        label.resize(width, label.heightForWidth(width));
        label.show();
        // The label puts its own line breaks into text(), so splitting there gives the lines as
        // drawn.
        const QStringList lines = label.text().split(QLatin1Char('\n'));
        QVERIFY(lines.size() <= 2);
        QCOMPARE(label.text().endsWith(QChar(0x2026)), cut);
        // The tooltip carries the whole text only when some of it was cut away.
        QCOMPARE(label.toolTip(), cut ? text : QString());
        QCOMPARE(label.fullText(), text);
        for (const QString& line : lines)
            QVERIFY2(label.fontMetrics().horizontalAdvance(line) <= width, qPrintable(line));
        QVERIFY(label.heightForWidth(width) <= 2 * label.fontMetrics().lineSpacing());
        // Wrapping may turn spaces into line breaks, so both are removed from each side and only
        // the remaining characters must match.
        if (!cut)
            QCOMPARE(QString(label.text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                     QString(text).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')));
    }

    // Widened again, the cut text comes back whole.
    void widthFollowsResize()
    {
        ElidedLinesLabel label;
        label.setFullText(QStringLiteral("Read the staging password to rotate the database credentials tonight"));
        label.resize(90, label.heightForWidth(90));
        label.show();
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        label.resize(1200, label.heightForWidth(1200));
        QVERIFY(!label.text().contains(QChar(0x2026)));
        // At 1200 the sentence fits on one line, so the height falls to a single line spacing.
        QCOMPARE(label.heightForWidth(1200), label.fontMetrics().lineSpacing());
    }

    // Markup in the text is shown as written.
    void showsMarkupAsText()
    {
        ElidedLinesLabel label;
        label.setFullText(QStringLiteral("<b>bold</b>"));
        label.resize(400, 40);
        label.show();
        QCOMPARE(label.textFormat(), Qt::PlainText);
        QCOMPARE(label.text(), QStringLiteral("<b>bold</b>"));
    }
};

QTEST_MAIN(ElidedLinesLabelTest)
#include "elided_lines_label_test.moc"
