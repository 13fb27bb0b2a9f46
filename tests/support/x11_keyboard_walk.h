#pragma once

#include "app/quendrel_totp_app.h"
#include "features/home/totp_home_screen.h"
#include "features/records/totp_record_card.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_walk_marks.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QTest>

// One run of a keyboard walk on the real app under X: the steps the keyboard walks share.
// After one click into the window every step is a key of the X server (xdotool); screens on
// the way are checked for glyphs and clipping at the narrow and the wide size and saved. A
// walk derives from it and adds its runs as private slots.
class X11KeyboardWalk : public QObject
{
protected:
    static constexpr int pageTimeoutMs = 20000;
    static inline const QString githubSecret = QStringLiteral("JBSWY3DPEHPK3PXP");
    static inline const QString gitlabSecret = QStringLiteral("GEZDGNBVGY3TQOJQ");

    FakeServer server;
    QPointer<QuendrelTotpApp> app;
    QPointer<TotpHomeScreen> home;

    static QString focusName()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }

    void launch()
    {
        QVERIFY(server.start());
        app = X11AppRun::startApp(server);
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
    }

    static bool keys(const QString& sequence)
    {
        const bool sent =
            AutoTypeTarget::xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40"), sequence});
        QTest::qWait(120);
        return sent;
    }

    static bool type(const QString& text)
    {
        const bool sent =
            AutoTypeTarget::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
        QTest::qWait(120);
        return sent;
    }

    // Tab until the control of that name has the focus; false when it never came.
    static bool tabTo(const QString& name, int presses = 60)
    {
        for (int i = 0; i < presses; ++i) {
            if (focusName() == name)
                return true;
            if (!keys(QStringLiteral("Tab")))
                return false;
        }
        return focusName() == name;
    }

    // The glyph, clipping and overlay check and a screenshot at each size; the window ends at
    // 960x680.
    void checkLooks(const QString& name, const QList<QSize>& sizes = {QSize(440, 760), QSize(960, 680)})
    {
        for (const QSize size : sizes) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(300);
            const QString shot =
                QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(size.width()).arg(size.height());
            X11AppRun::screenImage(app, shot);
            const QStringList faults = TextChecker::faults(app);
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
        }
        if (app->size() != QSize(960, 680)) {
            app->resize(960, 680);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), QSize(960, 680), pageTimeoutMs);
        }
    }

    // A new record from the quick actions, every field typed with Tab between them, saved with
    // Enter in the last field.
    void addByKeyboard(const QString& name, const QString& issuer, const QString& secret, bool looks,
                       const QString& folder = QStringLiteral("Work"))
    {
        const int before = int(home->visibleRecords().size());
        QVERIFY(keys(QStringLiteral("ctrl+n")));
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget(app, QStringLiteral("home_quick_action_sheet"), pageTimeoutMs),
                                 pageTimeoutMs);
        if (looks)
            checkLooks(QStringLiteral("keyboard_walk_quick_actions"));
        QVERIFY2(tabTo(QStringLiteral("action_add_credential")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        // The form takes the keys at once, in its one required field.
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        if (looks) {
            // The save button shows without scrolling at the desktop size.
            QWidget* save = X11AppRun::shownWidget(app, QStringLiteral("btn_save_credential"), pageTimeoutMs);
            QVERIFY(save);
            QCOMPARE(save->visibleRegion().boundingRect(), save->rect());
            checkLooks(QStringLiteral("keyboard_walk_editor"));
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("input_account_name"), pageTimeoutMs);
        }
        QVERIFY(type(name));
        QVERIFY(tabTo(QStringLiteral("input_issuer")));
        QVERIFY(type(issuer));
        QVERIFY(tabTo(QStringLiteral("input_password")));
        QVERIFY(type(QStringLiteral("correct horse")));
        QVERIFY(tabTo(QStringLiteral("input_secret_key")));
        QVERIFY(type(secret));
        QVERIFY(tabTo(QStringLiteral("input_website_url")));
        QVERIFY(type(QStringLiteral("https://") + issuer.toLower() + QStringLiteral(".com")));
        QVERIFY(tabTo(QStringLiteral("input_folder")));
        QVERIFY(type(folder));
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<QLineEdit*>(QStringLiteral("input_folder"))->text(), folder,
                                  pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(int(home->visibleRecords().size()), before + 1, pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("totp_edit_screen")), pageTimeoutMs);
    }

    // The window as it is, with the focus where it is, saved and checked for glyphs and
    // clipping at the size it has.
    void shot(const QString& name)
    {
        QTest::qWait(250);
        const QString file = QStringLiteral("keyboard_gaps_%1_%2").arg(name, QLocale().name());
        X11AppRun::screenImage(app, file);
        const QStringList faults = TextChecker::faults(app);
        QVERIFY2(faults.isEmpty(), qPrintable(file + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
    }

    // The home, active after the one click into the app bar.
    void openHome()
    {
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, pageTimeoutMs);
        home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        clickIntoHome();
    }

    // The one click: into the empty part of the app bar. Without a window manager the click
    // does not activate the window by itself; the activation stands in for it.
    void clickIntoHome()
    {
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                                         QString::number(app->winId()), QStringLiteral("640"), QStringLiteral("26"),
                                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY(X11AppRun::activeHome(app, pageTimeoutMs));
        QTRY_VERIFY_WITH_TIMEOUT(
            QApplication::focusWidget()
                && (QApplication::focusWidget() == home || home->isAncestorOf(QApplication::focusWidget())),
            pageTimeoutMs);
    }

    // A picture of the window as it is, focus ring and all, at its present size.
    void shoot(const QString& name)
    {
        QTest::qWait(250);
        X11AppRun::screenImage(
            app, QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(app->width()).arg(app->height()));
    }

    void resizeTo(const QSize& size)
    {
        app->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
        QTest::qWait(300);
    }

    // Whether the focused control shows whole in the window.
    static bool focusShowsWhole()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->visibleRegion().boundingRect() == focus->rect();
    }

    // Settings by Ctrl+comma, then Tab to the tile of that name and Return on it.
    void openSettingsTile(const QString& tile)
    {
        if (!X11AppRun::shownWidget(app, QStringLiteral("settings_screen"), 1000)) {
            QVERIFY(keys(QStringLiteral("ctrl+comma")));
            QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("settings_screen"), pageTimeoutMs));
        }
        QVERIFY2(tabTo(tile, 80), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
    }

    // Ctrl+N, then Return on the quick action of that name, reached by Tab.
    void openQuickAction(const QString& action)
    {
        QVERIFY(keys(QStringLiteral("ctrl+n")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("home_quick_action_sheet"), pageTimeoutMs));
        QVERIFY2(tabTo(action), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
    }

    // Escape closes what shows the widget of that name (opened from a settings tile) and hands
    // the focus back to the tile, and a second Escape leaves the settings for the home.
    void escapeToTileAndHome(const QString& shown, const QString& tile)
    {
        QVERIFY(keys(QStringLiteral("Escape")));
        QVERIFY(X11AppRun::noneShown(app, shown, pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), tile, pageTimeoutMs);
        QVERIFY(keys(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), pageTimeoutMs);
    }

    // The review prompt, when a save or an import brought it, closed by Escape.
    void closeReviewPrompt()
    {
        if (X11AppRun::shownWidget(app, QStringLiteral("btn_review_rate"), 1500)) {
            QVERIFY(keys(QStringLiteral("Escape")));
            QVERIFY(X11AppRun::noneShown(app, QStringLiteral("btn_review_rate"), pageTimeoutMs));
        }
    }

    // The records of a file brought in by the keys: Ctrl+I, the file card by Tab and Return,
    // the path typed into the file dialog, Return on the preview's confirm.
    void importByKeyboard(const QString& path)
    {
        const int before = int(home->visibleRecords().size());
        QVERIFY(keys(QStringLiteral("ctrl+i")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("third_party_migration_sheet"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("migration_import_file")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("fileNameEdit"), pageTimeoutMs);
        QVERIFY(type(path));
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("batch_import_preview_sheet"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("batch_import_confirm")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_VERIFY_WITH_TIMEOUT(int(home->visibleRecords().size()) > before, pageTimeoutMs);
        QVERIFY(X11AppRun::noneShown(app, QStringLiteral("batch_import_preview_sheet"), pageTimeoutMs));
        closeReviewPrompt();
    }

    // The record whose card holds the keys (on its own stop, its header, when `header`); none
    // when the keys are elsewhere.
    static std::optional<qint64> focusedCard(bool header = true)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (header && focus->objectName() != QStringLiteral("totp_card_header")))
            return std::nullopt;
        for (QWidget* up = focus->parentWidget(); up; up = up->parentWidget()) {
            if (auto* card = qobject_cast<TotpRecordCard*>(up))
                return card->record().id();
        }
        return std::nullopt;
    }

    // The place of a record among the home's visible ones; -1 when it is not there.
    int placeOf(qint64 id) const
    {
        const QList<TotpRecord> listed = home->visibleRecords();
        for (int i = 0; i < listed.size(); ++i) {
            if (listed.at(i).id() == id)
                return i;
        }
        return -1;
    }

    // Archive from the menu of the card that holds the keys (its more button), then Undo from
    // the toast reached by Tab: the keys go to the card now in the archived one's place (the
    // last card when it was the last) and back to the card that Undo brings back, its ring
    // seen whole; a picture of each under `name`.
    void archiveAndUndoByKeys(const QString& name)
    {
        QVERIFY2(focusName() == QStringLiteral("totp_card_more_button"), qPrintable(focusName()));
        const std::optional<qint64> archived = focusedCard(false);
        QVERIFY(archived);
        const int place = placeOf(*archived);
        const int before = int(home->visibleRecords().size());
        QVERIFY(keys(QStringLiteral("Return")));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("btn_action_menu_archive"), pageTimeoutMs));
        QVERIFY2(tabTo(QStringLiteral("btn_action_menu_archive")), qPrintable(focusName()));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(int(home->visibleRecords().size()), before - 1, pageTimeoutMs);
        const qint64 next = home->visibleRecords().at(std::min(place, before - 2)).id();
        QTRY_COMPARE_WITH_TIMEOUT(focusedCard(), std::optional<qint64>(next), pageTimeoutMs);
        QVERIFY2(focusShowsWhole(), qPrintable(focusName()));
        shoot(name + QStringLiteral("_archived"));
        QVERIFY(X11AppRun::shownWidget(app, QStringLiteral("app_toast_action"), pageTimeoutMs));
        QVERIFY(keys(QStringLiteral("Tab")));
        QCOMPARE(focusName(), QStringLiteral("app_toast_action"));
        shoot(name + QStringLiteral("_undo_action"));
        QVERIFY(keys(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(int(home->visibleRecords().size()), before, pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusedCard(), archived, pageTimeoutMs);
        QVERIFY2(focusShowsWhole(), qPrintable(focusName()));
        shoot(name + QStringLiteral("_undone"));
    }

    // A first start: the privacy notice agreed to and the app used offline.
    void startOffline()
    {
        launch();
        QVERIFY(X11AppRun::click(app, QStringLiteral("btn_agree_privacy"), pageTimeoutMs));
        QVERIFY(X11AppRun::click(app, QStringLiteral("btn_continue_offline"), pageTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, pageTimeoutMs);
    }
};
