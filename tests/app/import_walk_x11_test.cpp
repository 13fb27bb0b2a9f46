// A new user brings accounts from another app, on the real app window under X: the empty-vault
// guide's "Import from Third-Party Apps", "Smart Import from File", the in-window file dialog
// (the export typed by path), the reading of the file, the preview, the confirmation, the toast and the records with
// their codes on the home screen. Each run is its own process with a fresh profile. Without
// QD_TEST_X11_DISPLAY every test skips.
#include "app/quendrel_totp_app.h"
#include "features/home/totp_home_screen.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/records/totp_code_strip.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_record_card.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/held_import_worker.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "widgets/app_toast.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFloat16>
#include <QTest>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_IMPORT_WALK_PHASE";
constexpr int pageTimeoutMs = 20000;
} // namespace

class ImportWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    QPointer<QuendrelTotpApp> app;

    void launch()
    {
        QVERIFY(server.start());
        app = X11AppRun::startApp(server);
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
    }

    // A click on the shown, enabled button of that name.
    bool click(const QString& name)
    {
        QAbstractButton* found = X11AppRun::shownWidget<QAbstractButton>(app, name, pageTimeoutMs);
        if (!found)
            return false;
        QTest::mouseClick(found, Qt::LeftButton);
        return true;
    }

    // The glyph and clipping check and a screenshot of what is open, at both window sizes.
    void checkTexts(const QString& name)
    {
        for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(300); // let the layer settle where it is drawn
            const QStringList faults = TextChecker::faults(app);
            const QString shot = QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(size.width()).arg(size.height());
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, shot);
        }
    }

private slots:
    void cleanup() { delete app; }

    void agreeAndUseOffline()
    {
        launch();
        QVERIFY(click(QStringLiteral("btn_agree_privacy")));
        QVERIFY(click(QStringLiteral("btn_continue_offline")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
    }

    void importWalk()
    {
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        auto* home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QWidget*>(QStringLiteral("home_empty_vault_view")), pageTimeoutMs);

        // The guide first.
        QVERIFY(click(QStringLiteral("empty_guide_third_party_import")));
        QVERIFY(click(QStringLiteral("migration_guide")));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QWidget*>(QStringLiteral("migration_guide_dialog")), pageTimeoutMs);
        checkTexts(QStringLiteral("import_walk_guide"));
        QVERIFY(click(QStringLiteral("migration_guide_close")));
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("migration_guide_dialog")), pageTimeoutMs);

        // Then the file.
        QVERIFY(click(QStringLiteral("empty_guide_third_party_import")));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QWidget*>(QStringLiteral("third_party_migration_sheet")), pageTimeoutMs);
        checkTexts(QStringLiteral("import_walk_sheet"));
        QVERIFY(click(QStringLiteral("migration_import_file")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = app->findChild<QFileDialog*>(QStringLiteral("file_pick_dialog"))), pageTimeoutMs);
        // In the window, not a window of its own.
        QVERIFY(!dialog->isWindow());
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        // Real keys of the X server, which go to the focus as a user's do. Without a window
        // manager nothing activates the window, and keys sent straight to a name field
        // without focus let the dialog's list selection overwrite it.
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), fileName, pageTimeoutMs);
        const QString path = qEnvironmentVariable("QD_IMPORT_WALK_FILE");
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), path}));
        QTRY_COMPARE_WITH_TIMEOUT(fileName->text(), path, pageTimeoutMs);
        // The file is read on the import worker: held here, the window shows the reading.
        auto worker = std::make_unique<HeldImportWorker>();
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(X11AppRun::shownWidget<QWidget>(app, QStringLiteral("file_reading_dialog"), pageTimeoutMs),
                                 pageTimeoutMs);
        QCOMPARE(QApplication::focusWidget(), app->findChild<QWidget*>(QStringLiteral("file_reading_cancel")));
        checkTexts(QStringLiteral("import_walk_reading"));
        worker.reset();

        BatchImportPreviewSheet* preview = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((preview = app->findChild<BatchImportPreviewSheet*>()), pageTimeoutMs);
        const int detected = int(preview->selection().size());
        QVERIFY(detected > 0);
        QVERIFY(app->findChild<QLabel*>(QStringLiteral("batch_import_source"))->text().contains(QLatin1String("Aegis")));
        checkTexts(QStringLiteral("import_walk_preview"));
        QVERIFY(click(QStringLiteral("batch_import_confirm")));

        QTRY_VERIFY_WITH_TIMEOUT(AppToast::current() && AppToast::current()->message().contains(QLatin1String("Aegis")),
                                 pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(home->visibleRecords().size()), detected, pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(app->findChildren<TotpRecordCard*>().size()), detected, pageTimeoutMs);
        // A record's live code in the detail pane.
        const QList<TotpRecord> records = home->visibleRecords();
        const auto github = std::find_if(records.cbegin(), records.cend(), [](const TotpRecord& record) {
            return record.issuer() == std::optional<QString>(QStringLiteral("GitHub"));
        });
        QVERIFY(github != records.cend());
        home->setSelectedRecordId(github->id());
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<TotpDetailPanel*>(), pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<TotpDetailPanel*>()->findChild<TotpCodeStrip*>()->currentCode().size(), 6,
                                  pageTimeoutMs);
        checkTexts(QStringLiteral("import_walk_home"));
    }
};

class ImportWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void importFromAnotherAppsExport_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }

    void importFromAnotherAppsExport()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QD_IMPORT_WALK_FILE"),
                     qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/import/aegis_plain.json"));
        const QString failure = X11AppRun::runPhases(
            phaseVariable, {QStringLiteral("agreeAndUseOffline"), QStringLiteral("importWalk")}, profile.path(), display,
            language, extra);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<ImportWalkRuns, ImportWalkX11Test>(phaseVariable, argc, argv);
}

#include "import_walk_x11_test.moc"
