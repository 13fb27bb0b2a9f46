#include "core/localization/app_locale_state.h"
#include "support/text_checker.h"
#include "widgets/app_fonts.h"
#include "widgets/elided_label.h"
#include "widgets/form_field_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// A form as the record editor builds it: a captioned line edit whose font is set after the
// box took it, a captioned read-only row, and a box without a caption.
struct Form
{
    QWidget window;
    QLineEdit* edit = new QLineEdit;
    FormFieldBox* editBox = new FormFieldBox(edit);
    ElidedLabel* value = new ElidedLabel;
    FormFieldBox* valueBox = nullptr;
    QLineEdit* bare = new QLineEdit;
    FormFieldBox* bareBox = new FormFieldBox(bare);

    explicit Form(bool zh)
    {
        edit->setFont(AppFonts::ui(15.5));
        edit->setText(QStringLiteral("张伟 agent@example.com"));
        editBox->setLabel(zh ? QStringLiteral("账号名 *") : QStringLiteral("Account Name *"));
        value->setFont(AppFonts::ui(15.5));
        value->setFullText(zh ? QStringLiteral("点击添加备注...") : QStringLiteral("Tap to add notes... (备注)"));
        valueBox = new FormFieldBox(value);
        valueBox->setLabel(zh ? QStringLiteral("备注") : QStringLiteral("Notes"));
        bare->setFont(AppFonts::ui(15.5));
        auto* column = new QVBoxLayout(&window);
        column->addWidget(editBox);
        column->addWidget(valueBox);
        column->addWidget(bareBox);
        column->addStretch();
        window.resize(420, 400);
        window.show();
    }
};

// The tallest line of each face the font falls back on.
int tallestFaceLine(QFont font)
{
    int tallest = 0;
    for (const QString& family : font.families()) {
        font.setFamilies({family});
        tallest = qMax(tallest, QFontMetrics(font).height());
    }
    return tallest;
}
} // namespace

class FormFieldBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // A CJK face's line is taller than a Latin one's; the boxes are not: a form is as high in
    // Chinese as in English, and every line of either script still fits its box.
    void boxesAreAsHighInEveryLanguage()
    {
        QMap<QString, QList<int>> heights;
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            AppLocaleState::setOverrideLocale(language);
            Form form(language == QLatin1String("zh"));
            QVERIFY(QTest::qWaitForWindowExposed(&form.window));
            heights[language] = {form.editBox->height(), form.valueBox->height(), form.bareBox->height()};
            const QStringList faults = TextChecker::faults(&form.window);
            QVERIFY2(faults.isEmpty(), qPrintable(language + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            for (QWidget* line : {static_cast<QWidget*>(form.edit), static_cast<QWidget*>(form.value),
                                  static_cast<QWidget*>(form.bare)})
                QVERIFY2(line->height() >= tallestFaceLine(line->font()),
                         qPrintable(language + QStringLiteral(" ") + QString::number(line->height())));
            QVERIFY(form.editBox->labelWidget()->height() >= tallestFaceLine(form.editBox->labelWidget()->font()));
            // The caption sits above the value, inside the frame.
            QVERIFY(form.editBox->labelWidget()->geometry().bottom() <= form.edit->geometry().top());
        }
        QCOMPARE(heights[QStringLiteral("zh")], heights[QStringLiteral("en")]);
    }

    // A caller's taller one-line editor keeps its height; a multi-line editor is left alone.
    void callersHeightsStay()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QWidget window;
        auto* tall = new QLineEdit;
        tall->setMinimumHeight(40);
        auto* notes = new QPlainTextEdit;
        notes->setMinimumHeight(120);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new FormFieldBox(tall));
        column->addWidget(new FormFieldBox(notes), 1);
        window.resize(420, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(tall->height(), 40);
        QVERIFY(notes->height() > 120);
    }
};

QTEST_MAIN(FormFieldBoxTest)
#include "form_field_box_test.moc"
