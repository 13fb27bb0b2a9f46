#include "widgets/app_fonts.h"
#include "widgets/wrapped_label.h"

#include <QTest>

// The wrapped label keeps the sizes it measured: every answer must stay what a plain wrapped
// QLabel in the same state answers, through changes of its text, font and margins.
class WrappedLabelTest : public QObject
{
    Q_OBJECT

private:
    static void compareWithPlain(const WrappedLabel& kept, const QString& step)
    {
        QLabel plain;
        plain.setWordWrap(true);
        plain.setTextFormat(kept.textFormat());
        // A text first, so an empty one makes it a text label as it made the one compared.
        plain.setText(QStringLiteral("-"));
        plain.setText(kept.text());
        plain.setFont(kept.font());
        plain.setContentsMargins(kept.contentsMargins());
        plain.setIndent(kept.indent());
        QVERIFY2(kept.sizeHint() == plain.sizeHint(), qPrintable(step));
        QVERIFY2(kept.minimumSizeHint() == plain.minimumSizeHint(), qPrintable(step));
        for (int width : {0, 40, 120, 121, 240, 480, 2000})
            QVERIFY2(kept.heightForWidth(width) == plain.heightForWidth(width),
                     qPrintable(step + QStringLiteral(" at ") + QString::number(width)));
    }

private slots:
    void answersAsAPlainLabelThroughChanges()
    {
        WrappedLabel label;
        label.setTextFormat(Qt::PlainText);
        label.setFont(AppFonts::ui(12));
        label.setText(QStringLiteral("Use Ctrl+Shift+L Quick Fill & Chrome Extension for browser autofill."));
        compareWithPlain(label, QStringLiteral("first text"));
        // Asked again: the kept answers.
        compareWithPlain(label, QStringLiteral("asked again"));

        label.setText(QStringLiteral("零数据追踪与本地离线计算保障，覆写剪贴板三十秒"));
        compareWithPlain(label, QStringLiteral("new text"));
        label.setFont(AppFonts::ui(15, QFont::DemiBold));
        compareWithPlain(label, QStringLiteral("new font"));
        label.setContentsMargins(4, 2, 12, 2);
        compareWithPlain(label, QStringLiteral("new margins"));
        label.setIndent(6);
        compareWithPlain(label, QStringLiteral("new indent"));
        label.setText(QString());
        compareWithPlain(label, QStringLiteral("no text"));
    }
};

QTEST_MAIN(WrappedLabelTest)
#include "wrapped_label_test.moc"
