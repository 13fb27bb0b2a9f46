#include "core/localization/app_locale_state.h"
#include "support/text_checker.h"
#include "widgets/app_fonts.h"
#include "widgets/elided_label.h"
#include "widgets/app_colors.h"
#include "widgets/focus_ring.h"
#include "widgets/form_field_box.h"
#include "widgets/search_field.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QTest>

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

    // Fields drawn as a frame round an editor (a form box round a line edit or round a prefix
    // and a line edit, the search field): the frame is the focus mark, so the shared ring stays
    // off the editor inside, and the editor paints no fill of its own over the frame's, also
    // once a new palette reaches every widget (as a theme switch hands it out).
    void framedEditorsShowOneMarkAndNoFillOfTheirOwn()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* plain = new QLineEdit;
        column->addWidget(new FormFieldBox(plain));
        auto* composed = new QWidget;
        auto* row = new QHBoxLayout(composed);
        row->addWidget(new QLabel(QStringLiteral("+86")));
        auto* phone = new QLineEdit;
        row->addWidget(phone, 1);
        composed->setFocusProxy(phone);
        column->addWidget(new FormFieldBox(composed));
        auto* search = new SearchField;
        column->addWidget(search);
        column->addStretch();
        auto* ring = new FocusRing(&window);
        window.resize(420, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.setAttribute(Qt::WA_KeyboardFocusChange);

        for (QLineEdit* edit : {plain, phone, search->edit()}) {
            edit->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            QVERIFY2(!ring->target(), qPrintable(edit->objectName()));
        }

        // Under a style sheet (the app's window has one, for its scroll bars), in the light and
        // the dark palette as a theme switch hands them to every widget: the editor's empty
        // part shows the box's fill.
        window.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 9px; }"));
        for (const bool dark : {false, true}) {
            const QPalette theme = AppColors::themePalette(dark, QApplication::palette());
            window.setPalette(theme);
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (!widget->testAttribute(Qt::WA_SetPalette))
                    widget->setPalette(theme);
            }
            QCoreApplication::processEvents();
            const QImage shot = window.grab().toImage();
            for (QLineEdit* edit : {plain, phone, search->edit()}) {
                const QPoint inside = edit->mapTo(&window, QPoint(edit->width() - 4, edit->height() / 2));
                const QPoint outside = edit->mapTo(&window, QPoint(edit->width() + 2, edit->height() / 2));
                QCOMPARE(shot.pixelColor(inside), shot.pixelColor(outside));
            }
        }
    }
};

QTEST_MAIN(FormFieldBoxTest)
#include "form_field_box_test.moc"
