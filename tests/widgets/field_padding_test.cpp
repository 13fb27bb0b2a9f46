#include "support/screen_test_fixture.h"
#include "widgets/field_padding.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/secret_line_edit.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

// A plain one-line field shown in the overlay host keeps its text clear of its edge (where the
// focus ring lies) and has a framed field's height; a field drawn by a form field box, the
// editor of a spin box, margins or a height its maker set, and a field outside any host are
// left as they are.
class FieldPaddingTest : public QObject
{
    Q_OBJECT

private slots:
    void plainFieldsGetThePadding_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<bool>("raised");
        const QMargins side(FieldPadding::sidePixels, 0, FieldPadding::sidePixels, 0);
        QTest::newRow("plain") << "plain" << side << true;
        QTest::newRow("secret") << "secret" << side << true;
        QTest::newRow("frameless") << "frameless" << side << true;
        QTest::newRow("in a form field box") << "boxed" << QMargins() << false;
        QTest::newRow("margins of its own") << "own margins" << QMargins(2, 0, 2, 0) << true;
        QTest::newRow("held lower") << "fixed height" << side << false;
        QTest::newRow("spin box editor") << "spin box" << QMargins() << false;
    }
    void plainFieldsGetThePadding()
    {
        QFETCH(QString, kind);
        QFETCH(QMargins, margins);
        QFETCH(bool, raised);
        ScreenTestFixture screen;
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        QLineEdit* edit = nullptr;
        if (kind == QLatin1String("secret")) {
            edit = new SecretLineEdit;
        } else if (kind == QLatin1String("spin box")) {
            auto* spin = new QSpinBox;
            column->addWidget(spin);
            edit = spin->findChild<QLineEdit*>();
        } else {
            edit = new QLineEdit;
        }
        if (kind == QLatin1String("frameless"))
            edit->setFrame(false);
        if (kind == QLatin1String("own margins"))
            edit->setTextMargins(2, 0, 2, 0);
        if (kind == QLatin1String("fixed height"))
            edit->setFixedHeight(24);
        if (kind == QLatin1String("boxed"))
            column->addWidget(new FormFieldBox(edit));
        else if (kind != QLatin1String("spin box"))
            column->addWidget(edit);
        const int heightBefore = edit->minimumHeight();
        screen.host()->setContent(page);
        QTRY_VERIFY(edit->isVisible());
        QCOMPARE(edit->textMargins(), margins);
        QCOMPARE(edit->minimumHeight(), raised ? FieldPadding::minimumHeight : heightBefore);
    }

    void fieldsOutsideAHostKeepTheirLook()
    {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        window.show();
        QTRY_VERIFY(edit->isVisible());
        QCOMPARE(edit->textMargins(), QMargins());
    }
};

QTEST_MAIN(FieldPaddingTest)
#include "field_padding_test.moc"
