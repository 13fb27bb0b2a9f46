// Every record view in a real window (on the private Xvfb that the test command starts and
// names in QD_TEST_X11_DISPLAY; offscreen without it), in Chinese and English, at the desktop
// and the phone window size: every text is drawn with real glyphs and fits its box. With
// QD_SCREENSHOT_DIR set each state is saved for a look.
#include "features/home/empty_vault_guide_view.h"
#include "features/home/home_quick_action_sheet.h"
#include "features/records/record_view_state.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_detail_placeholder.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "features/records/totp_record_card.h"
#include "record_view_test_support.h"
#include "support/fake_empty_vault_guide_operations.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTest>

namespace {
// Fills the record's names, notes and folder in Chinese or English to match the language of the
// window, so both scripts are measured in the same places. The secret, password, site and passkey
// are the same in both.
TotpRecord sampleRecord(bool chinese)
{
    TestRecordBuilder b(42, chinese ? QStringLiteral("张伟@example.cn") : QStringLiteral("alice@example.com"));
    b.issuer(chinese ? QStringLiteral("招商银行") : QStringLiteral("GitHub"))
        .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
        .password(QStringLiteral("correct horse"))
        .website(QStringLiteral("https://github.com/login"))
        .notes(chinese ? QStringLiteral("恢复码放在保险柜里。\n第二行备注。") : QStringLiteral("Recovery codes are in the safe.\nSecond line."))
        .folder(chinese ? QStringLiteral("工作") : QStringLiteral("Work"))
        .favorite()
        .passkey(QStringLiteral("pk1"), QStringLiteral("github.com"));
    // One field is hidden and one is not, so the panel has both kinds to draw. views() reveals the
    // hidden one by its id, f1, which has to stay in step with this list.
    b.f.customFields = {
        VaultCustomField(QStringLiteral("f1"), chinese ? QStringLiteral("取款密码") : QStringLiteral("PIN"),
                         QStringLiteral("4321"), VaultCustomFieldType::hidden),
        VaultCustomField(QStringLiteral("f2"), chinese ? QStringLiteral("开户行") : QStringLiteral("Branch"),
                         chinese ? QStringLiteral("北京分行") : QStringLiteral("North")),
    };
    return b;
}
} // namespace

class RecordViewsLooksTest : public QObject
{
    Q_OBJECT

private slots:
    // When a display is named, the run must really be using it; a failure here keeps Qt Test from
    // running the views at all. Without the variable any platform is accepted.
    void initTestCase()
    {
        if (!qEnvironmentVariableIsEmpty("QD_TEST_X11_DISPLAY"))
            QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void views_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Two languages at two sizes give four light rows, named like "en 960" and "zh 440".
        for (const char* language : {"en", "zh"})
            for (const QSize& size : {QSize(960, 680), QSize(440, 760)})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(language).arg(size.width())))
                    << QString::fromLatin1(language) << size << false;
        // Dark colours are tried once for each language and once for each size, not in every
        // combination, which makes six rows in all.
        QTest::newRow("en 960 dark") << QStringLiteral("en") << QSize(960, 680) << true;
        QTest::newRow("zh 440 dark") << QStringLiteral("zh") << QSize(440, 760) << true;
    }
    void views()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        // Keeps the pictures of different rows apart: Chinese at width 440 in dark colours gives
        // "_zh_440_dark".
        const QString suffix =
            QStringLiteral("_%1_%2").arg(language).arg(size.width()) + (dark ? QStringLiteral("_dark") : QString());
        const QPalette palette = dark ? AppColors::darkPalette() : AppColors::lightPalette();
        auto themed = [&palette](ScreenTestFixture& screen) {
            screen.host()->setPalette(palette);
            // A plain widget does not paint its own background; with this the host fills itself
            // with the window colour of the palette set above.
            screen.host()->setAutoFillBackground(true);
        };
        const TotpRecord record = sampleRecord(language == QLatin1String("zh"));
        // Declared before the blocks below, each of which has a window of its own, so the cards
        // and panels are gone before the ticker and clipboard they use.
        RecordViewHarness h;
        h.clip->host = FakeClipboard::Host::accepts;
        // Has to come after the harness, whose constructor sets 300 and 400 ms. At a minute each,
        // neither the copy mark nor the revealed text is due to end while pictures are taken. The
        // harness resets the durations when it is destroyed.
        RecordViewState::durations() = {.copyMarkMs = 60000, .remaskMs = 60000};

        {
            ScreenTestFixture screen(size, language);
            themed(screen);
            auto* page = new QScrollArea;
            // The body follows the width of the scroll area, so the cards are laid out at the
            // window's width and not at the width they would like.
            page->setWidgetResizable(true);
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            column->addWidget(new TotpRecordCard(record, &h.ticker, h.clipboard(), {}, {}, {}));
            auto* expanded = new TotpRecordCard(record, &h.ticker, h.clipboard(), {}, {.isExpanded = true}, {});
            column->addWidget(expanded);
            // Takes up the height left over, so the cards are not stretched to fill the window.
            column->addStretch(1);
            page->setWidget(body);
            screen.host()->setContent(page);
            screen.checkLooks(QStringLiteral("card") + suffix);
            expanded->viewState()->toggleReveal();
            screen.findByName<QAbstractButton>(QStringLiteral("copy_code_button"))->click();
            // The mark may be set only after click() has returned, and the picture below is meant
            // to show it.
            QTRY_VERIFY(expanded->viewState()->isMarked(RecordViewState::Mark::code));
            // A toast would be drawn over the cards in the picture.
            AppToast::hide();
            screen.checkLooks(QStringLiteral("card_revealed_copied") + suffix);
        }
        {
            ScreenTestFixture screen(size, language);
            themed(screen);
            auto* panel = new TotpDetailPanel(record, &h.ticker, h.clipboard(), {});
            screen.host()->setContent(panel);
            // Shows the value of the hidden custom field, so that its text is measured too and not
            // only its mask.
            panel->viewState()->toggleCustomFieldReveal(QStringLiteral("f1"));
            screen.checkLooks(QStringLiteral("panel") + suffix);
            // The menu opens over the panel, which stays the content of the window, so the picture
            // holds both.
            TotpActionMenuSheet::show(screen.host(), h.clipboard(), record, {});
            QTRY_VERIFY(screen.host()->hasLayers());
            screen.checkLooks(QStringLiteral("menu") + suffix);
            screen.host()->closeAll();
        }
        {
            ScreenTestFixture screen(size, language);
            themed(screen);
            screen.host()->setContent(new TotpDetailPlaceholder);
            screen.checkLooks(QStringLiteral("placeholder") + suffix);
        }
        // The same dialog is opened twice and the last argument picks what it starts with. A new
        // window each time means that the wait for a layer cannot be met by the dialog of the pass
        // before.
        for (bool qr : {false, true}) {
            ScreenTestFixture screen(size, language);
            themed(screen);
            TotpFullscreenDialog::show(screen.host(), h.clipboard(), record, qr);
            QTRY_VERIFY(screen.host()->hasLayers());
            screen.checkLooks((qr ? QStringLiteral("qr") : QStringLiteral("fullscreen")) + suffix);
        }
        {
            ScreenTestFixture screen(size, language);
            themed(screen);
            FakeEmptyVaultGuideOperations ops;
            screen.host()->setContent(new EmptyVaultGuideView(&ops, {}));
            screen.checkLooks(QStringLiteral("guide") + suffix);
            HomeQuickActionSheet::show(screen.host());
            QTRY_VERIFY(screen.host()->hasLayers());
            screen.checkLooks(QStringLiteral("quick_actions") + suffix);
        }
    }
};

// Written out in place of QTEST_MAIN because the display must be chosen before QApplication is
// constructed, which is when Qt loads its platform plugin.
int main(int argc, char** argv)
{
    X11AppRun::useTestDisplay();
    QApplication app(argc, argv);
    RecordViewsLooksTest test;
    // QTEST_MAIN would do this by itself, so a main of one's own has to repeat it; the macro
    // brings its own semicolon.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "record_views_looks_test.moc"
