// Records captured from outside, on the real app window under X: the quick actions' "Scan QR
// Code" (no camera here: the scanner says so, and a picked image still reads) and "Import from
// Clipboard" with texts another X client put on the clipboard. Each run is its own process
// with a fresh profile. Without QD_TEST_X11_DISPLAY every test skips.
#include "app/quendrel_totp_app.h"
#include "core/services/capture/null_qr_scanner_component.h"
#include "core/utils/qr_code_matrix.h"
#include "features/editor/totp_edit_screen.h"
#include "features/home/totp_home_screen.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "support/auto_type_target.h"
#include "support/editor_values_text.h"
#include "support/fake_server.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_app_window_runs.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFloat16>
#include <QTest>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_CAPTURE_WALK_PHASE";
constexpr int pageTimeoutMs = 20000;

const QString gitHubLink = QStringLiteral(
    "otpauth://totp/GitHub:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=GitHub&algorithm=SHA256&digits=8&period=60");
const QString gitHubMigration = QStringLiteral(
    "otpauth-migration://offline?data=Ci0KCkhlbGxvId6tvu8SEWFsaWNlQGV4YW1wbGUuY29tGgZHaXRIdWIgASgBMAIQARgBIAAoki"
    "E%3D");
const QString nothingFound = QStringLiteral("No valid 2FA secret or migration format found in clipboard");

// The code of `text` as a PNG in the profile's home folder; its path.
QString writeCodeImage(const QString& name, const QString& text)
{
    const QString path = QDir::home().filePath(name);
    const auto matrix = QrCodeMatrix::encode(text);
    if (!matrix || !matrix->render(480, 40, Qt::black, Qt::white).save(path, "PNG"))
        return {};
    return path;
}
} // namespace

class CaptureWalkRuns : public X11AppWindowRuns
{
    Q_OBJECT

    bool quickAction(const QString& name) const { return click(QStringLiteral("fab_quick_actions")) && click(name); }

    static QString toast() { return AppToast::current() ? AppToast::current()->message() : QString(); }

    // Every text of the window drawn with real glyphs and unclipped, at both sizes.
    void checkTexts(const QString& name)
    {
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(300); // layers settle where they are drawn
            int checked = 0;
            const QString shot = QStringLiteral("%1_%2_%3").arg(name, QLocale().name()).arg(size.width());
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            QVERIFY(checked > 0);
            X11AppRun::screenImage(app, shot);
        }
        app->resize(960, 680);
        QTRY_COMPARE_WITH_TIMEOUT(app->size(), QSize(960, 680), pageTimeoutMs);
    }

    // The scanner's image button, the in-window picker and the image's path typed into it with
    // the X server's keys, as a user types.
    void pickImage(const QString& path)
    {
        QVERIFY(click(QStringLiteral("btn_scanner_pick_image")));
        auto* dialog = shown<QFileDialog>(QStringLiteral("file_pick_dialog"));
        QVERIFY(dialog);
        QVERIFY(!dialog->isWindow());
        auto* fileName = shown<QLineEdit>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), fileName, pageTimeoutMs);
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), path}));
        QTRY_COMPARE_WITH_TIMEOUT(fileName->text(), path, pageTimeoutMs);
        QVERIFY(AutoTypeTarget::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(gone(QStringLiteral("file_pick_dialog")));
    }

    // Leaves the open editor without saving.
    void discardEditor()
    {
        QVERIFY(click(QStringLiteral("btn_editor_close")));
        QVERIFY(click(QStringLiteral("btn_discard_changes")));
        QVERIFY(gone(QStringLiteral("totp_edit_screen")));
    }

    // The platform without a scanner, for the runs that hand it to the app.
    NullQrScannerComponent noScanner;

private slots:
    void cleanup()
    {
        delete app;
        qrScanner = nullptr;
    }

    void agreeAndUseOffline()
    {
        launch();
        QVERIFY(X11AppRun::agreeAndUseOffline(app, pageTimeoutMs));
    }

    // No camera on this machine: the scanner page opens with its plain reason and Retry.
    void scannerWithoutCamera()
    {
        QVERIFY(openHome());
        QVERIFY(quickAction(QStringLiteral("action_scan_qr")));
        auto* reason = shown<QLabel>(QStringLiteral("qr_scanner_error_text"));
        QVERIFY(reason);
        const bool zh = QLocale().language() == QLocale::Chinese;
        QTRY_VERIFY_WITH_TIMEOUT(reason->text().contains(zh ? QStringLiteral("未找到摄像头") : QStringLiteral("no camera found")),
                                 pageTimeoutMs);
        QVERIFY(shown(QStringLiteral("btn_scanner_retry")));
        // The app bar's icons are drawn light on the dark page, whatever the window's theme.
        for (const char* name : {"btn_scanner_back", "btn_scanner_pick_image"}) {
            auto* button = shown<AppButton>(QString::fromLatin1(name));
            QVERIFY(button);
            QVERIFY2(button->foreground().lightness() > 180, name);
        }
        checkTexts(QStringLiteral("capture_scanner_no_camera"));
    }

    // The platform without a scanner (as on Windows): the explanation first, then the refusal.
    void rationaleWithoutScanner()
    {
        qrScanner = &noScanner;
        QVERIFY(openHome());
        QVERIFY(quickAction(QStringLiteral("action_scan_qr")));
        QVERIFY(shown(QStringLiteral("camera_rationale_dialog")));
        checkTexts(QStringLiteral("capture_camera_rationale"));
        QVERIFY(click(QStringLiteral("btn_camera_agree")));
        QTRY_VERIFY_WITH_TIMEOUT(!toast().isEmpty(), pageTimeoutMs);
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("qr_scanner_screen")));
    }

    // Images picked in the scanner: an export code through the preview, then a link through
    // the editor, each ending on the home list.
    void scanPickedImages()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        const QString exportImage = writeCodeImage(QStringLiteral("export.png"), gitHubMigration);
        const QString linkImage = writeCodeImage(QStringLiteral("github.png"), gitHubLink);
        QVERIFY(!exportImage.isEmpty() && !linkImage.isEmpty());

        QVERIFY(quickAction(QStringLiteral("action_scan_qr")));
        pickImage(exportImage);
        if (QTest::currentTestFailed())
            return;
        auto* preview = shown<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet"));
        QVERIFY(preview);
        QCOMPARE(preview->selection().size(), 1);
        QCOMPARE(preview->selection().records().first().issuer(), std::optional(QStringLiteral("GitHub")));
        QCOMPARE(preview->selection().records().first().name(), QStringLiteral("alice@example.com"));
        QVERIFY(click(QStringLiteral("batch_import_confirm")));
        QTRY_COMPARE_WITH_TIMEOUT(toast(), QStringLiteral("Successfully imported 1 accounts from Google Authenticator"),
                                  pageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);

        QVERIFY(quickAction(QStringLiteral("action_scan_qr")));
        pickImage(linkImage);
        if (QTest::currentTestFailed())
            return;
        auto* editor = shown<TotpEditScreen>(QStringLiteral("totp_edit_screen"));
        QVERIFY(editor);
        QCOMPARE(describeEditorValues(editor->values()), QStringLiteral("GitHub|alice@example.com|JBSWY3DPEHPK3PXP|8|60|SHA256"));
        QVERIFY(click(QStringLiteral("btn_save_credential")));
        QVERIFY(gone(QStringLiteral("totp_edit_screen")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 2, pageTimeoutMs);
        bool listed = false;
        for (const TotpRecord& record : home->visibleRecords())
            listed = listed || (record.digits() == 8 && record.period() == 60 && record.issuer() == QStringLiteral("GitHub"));
        QVERIFY(listed);
    }

    // Texts another X client put on the clipboard, each through "Import from Clipboard".
    void clipboardTexts()
    {
        TotpHomeScreen* home = openHome();
        QVERIFY(home);
        const auto paste = [&](const QString& text) {
            AppToast::hide();
            return X11AppRun::setClipboardText(text.toUtf8()) && quickAction(QStringLiteral("action_import_clipboard"));
        };

        QVERIFY(paste(gitHubLink));
        auto* editor = shown<TotpEditScreen>(QStringLiteral("totp_edit_screen"));
        QVERIFY(editor);
        QCOMPARE(describeEditorValues(editor->values()), QStringLiteral("GitHub|alice@example.com|JBSWY3DPEHPK3PXP|8|60|SHA256"));
        discardEditor();

        QVERIFY(paste(QStringLiteral(" jbsw y3dp ehpk 3pxp ")));
        editor = shown<TotpEditScreen>(QStringLiteral("totp_edit_screen"));
        QVERIFY(editor);
        QCOMPARE(describeEditorValues(editor->values()), QStringLiteral("||JBSWY3DPEHPK3PXP|6|30|SHA1"));
        discardEditor();

        QVERIFY(paste(gitHubMigration));
        auto* preview = shown<BatchImportPreviewSheet>(QStringLiteral("batch_import_preview_sheet"));
        QVERIFY(preview);
        QCOMPARE(preview->selection().records().first().name(), QStringLiteral("alice@example.com"));
        QVERIFY(click(QStringLiteral("batch_import_cancel")));
        QVERIFY(gone(QStringLiteral("batch_import_preview_sheet")));

        for (const QString& text : {QStringLiteral("JBSWY3DPEHPK3PX"), QString(65, QLatin1Char('A')),
                                    QStringLiteral("otpauth://totp/GitHub:alice?issuer=GitHub")}) {
            QVERIFY(paste(text));
            QTRY_COMPARE_WITH_TIMEOUT(toast(), nothingFound, pageTimeoutMs);
        }
        QVERIFY(paste(QString()));
        QTRY_COMPARE_WITH_TIMEOUT(toast(), QStringLiteral("Clipboard is empty"), pageTimeoutMs);
        QCOMPARE(home->visibleRecords().size(), 0);
        // Taking the clipboard back ends the xclip server still holding it.
        QGuiApplication::clipboard()->setText(QStringLiteral("done"));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(X11AppRun::clipboardText()), QStringLiteral("done"), pageTimeoutMs);
    }
};

class CaptureWalkX11Test : public X11RunStarter
{
    Q_OBJECT

    // `phases` in a fresh profile past consent and offline use, where the home opens at once.
    QString runPhases(const QTemporaryDir& profile, const QStringList& phases,
                      const QString& language = QStringLiteral("en_US")) const
    {
        return X11AppRun::runPhases(phaseVariable, QStringList{QStringLiteral("agreeAndUseOffline")} + phases,
                                    profile.path(), display, language);
    }

private slots:
    void scannerPages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }

    void scannerPages()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        const QString failure = runPhases(
            profile, {QStringLiteral("scannerWithoutCamera"), QStringLiteral("rationaleWithoutScanner")}, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void pickedImagesBecomeRecords()
    {
        QTemporaryDir profile;
        const QString failure = runPhases(profile, {QStringLiteral("scanPickedImages")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void clipboardFromAnotherClient()
    {
        QTemporaryDir profile;
        const QString failure = runPhases(profile, {QStringLiteral("clipboardTexts")});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<CaptureWalkRuns, CaptureWalkX11Test>(phaseVariable, argc, argv);
}

#include "capture_walk_x11_test.moc"
