/*
 * Opens the record action menu on a test host and checks which entries it offers, what a tap on
 * one does and how the window width changes its look. A test builds a fresh screen, shows a menu
 * for a small record and waits until the host has a layer before it searches the top one for
 * widgets. Entries are found by object name, so those names are part of what is checked. Taps are
 * counted through callbacks that raise local integers.
 */
#include "core/services/app_lock/clipboard_guard_service.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "widgets/tap_area.h"

#include <QLabel>
#include <QTest>

class TotpActionMenuSheetTest : public QObject
{
    Q_OBJECT

    static QStringList entryIds(ScreenTestFixture& screen)
    {
        // A list keeps the order in which findChildren meets the entries, so comparing it with a
        // literal list checks order as well as presence.
        QStringList ids;
        for (auto* entry : screen.host()->topLayer()->findChildren<TapArea*>())
            if (entry->objectName().startsWith(QLatin1String("btn_action_menu_")))
                ids << entry->objectName();
        return ids;
    }

private slots:
    void entriesFollowTheRecord()
    {
        ScreenTestFixture screen(QSize(960, 680));
        // The record has a password but no secret, so the four entries common to such records are
        // expected and none for a QR code.
        TotpActionMenuSheet::show(screen.host(), ClipboardGuardService::instance(),
                                  TestRecordBuilder(1, QStringLiteral("a")).password(QStringLiteral("p")), {});
        QTRY_VERIFY(screen.host()->hasLayers());
        QCOMPARE(entryIds(screen), (QStringList{"btn_action_menu_edit", "btn_action_menu_favorite",
                                                "btn_action_menu_archive", "btn_action_menu_delete"}));
        QCOMPARE(screen.host()->topLayer()->findChild<TapArea*>("btn_action_menu_favorite")->accessibleName(),
                 QStringLiteral("Pin to Top"));
        // With the first menu still open, the wait after the next show would be met at once by the
        // old layer.
        screen.host()->closeAll();

        TotpActionMenuSheet::show(screen.host(), ClipboardGuardService::instance(),
                                  TestRecordBuilder(2, QStringLiteral("b")).secret("JBFHX9CSUMMI2IFV").favorite(), {});
        QTRY_VERIFY(screen.host()->hasLayers());
        // The secret raises the count from four to six; the QR entry tapped in
        // qrOpensAfterTheMenuClosed is one that the first record did not get.
        QCOMPARE(entryIds(screen).size(), 6);
        QCOMPARE(screen.host()->topLayer()->findChild<TapArea*>("btn_action_menu_favorite")->accessibleName(),
                 QStringLiteral("Unpin"));
    }

    // The first chosen entry closes the menu and runs; a second tap runs nothing.
    void deleteTwiceRunsOnce()
    {
        ScreenTestFixture screen(QSize(440, 760));
        int deleted = 0;
        int edited = 0;
        TotpActionMenuSheet::show(screen.host(), ClipboardGuardService::instance(),
                                  TestRecordBuilder(1, QStringLiteral("a")),
                                  {.onEdit = [&edited] { ++edited; }, .onDelete = [&deleted] { ++deleted; }});
        QTRY_VERIFY(screen.host()->hasLayers());
        auto* menu = screen.host()->topLayer()->findChild<TotpActionMenuSheet*>();
        auto* remove = menu->findChild<TapArea*>(QStringLiteral("btn_action_menu_delete"));
        auto* edit = menu->findChild<TapArea*>(QStringLiteral("btn_action_menu_edit"));
        // The three taps follow each other with no wait between them, so the later ones reach
        // widgets of a menu that has already been dismissed. Tapping another entry as well shows
        // that the guard covers the whole menu, not just the tapped entry.
        remove->click();
        remove->click();
        edit->click();
        QCOMPARE(deleted, 1);
        QCOMPARE(edited, 0);
        QVERIFY(menu->isDismissed());
        QVERIFY(!screen.host()->hasLayers());
    }

    void narrowWindowGetsAHandle()
    {
        for (const QSize& size : {QSize(440, 760), QSize(960, 680)}) {
            ScreenTestFixture screen(size);
            TotpActionMenuSheet::show(screen.host(), ClipboardGuardService::instance(),
                                      TestRecordBuilder(1, QStringLiteral("a")), {});
            QTRY_VERIFY(screen.host()->hasLayers());
            // The found pointer turns into a bool: 440 is below 600 and needs a handle, 960 must
            // give null.
            const bool handle = screen.host()->topLayer()->findChild<QWidget*>(QStringLiteral("action_menu_drag_handle"));
            QCOMPARE(handle, size.width() < 600);
            screen.host()->closeAll();
        }
    }

    // "Show QR Code" closes the menu, then opens the QR dialog over the opener's window.
    void qrOpensAfterTheMenuClosed()
    {
        ScreenTestFixture screen(QSize(960, 680));
        auto* opener = new QLabel(QStringLiteral("opener"));
        screen.host()->setContent(opener);
        TotpActionMenuSheet::show(opener, ClipboardGuardService::instance(),
                                  TestRecordBuilder(1, QStringLiteral("a")).secret("JBFHX9CSUMMI2IFV"), {});
        QTRY_VERIFY(screen.host()->hasLayers());
        screen.host()->topLayer()->findChild<TapArea*>(QStringLiteral("btn_action_menu_qr"))->click();
        // deleteTwiceRunsOnce shows the menu's layer gone once a tap returns, so the one layer
        // awaited here should be the dialog; the checks below confirm its type.
        QTRY_COMPARE(screen.host()->layers().size(), 1);
        auto* dialog = screen.host()->topLayer()->findChild<TotpFullscreenDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isQrMode());
        QVERIFY(!screen.host()->topLayer()->findChild<TotpActionMenuSheet*>());
    }
};

QTEST_MAIN(TotpActionMenuSheetTest)
#include "totp_action_menu_sheet_test.moc"
