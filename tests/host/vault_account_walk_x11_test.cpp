// The vault encryption and account dialogs of the real app on a real X server (the private
// Xvfb named in QD_TEST_X11_DISPLAY; without it every test skips), walked with real X input
// (xdotool) by a signed-in user with records: switching encryption on with the recovery key
// on the sensitive clipboard, clearing the local data after the export road, and deleting the
// account, refused first. The host's device channel is wired as main() wires it, so the
// clipboard is the host's own. Each language runs in its own process with a fresh profile.
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "features/account/delete_account_dialog.h"
#include "features/home/totp_home_screen.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "features/vault/vault_setup_dialog.h"
#include "support/auto_type_target.h"
#include "support/fake_server.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "widgets/app_toast.h"
#include "widgets/list_tile.h"
#include "widgets/status_pill.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr const char* phaseVariable = "QD_VAULT_ACCOUNT_WALK_PHASE";
constexpr int waitMs = 20000;
constexpr int recordCount = 3;
const QString accountName = QStringLiteral("walker");
const QString accountPassword = QStringLiteral("walk-pass-1");

bool xdotool(const QStringList& arguments)
{
    const bool done = AutoTypeTarget::xdotool(arguments);
    QTest::qWait(120);
    return done;
}

// What another X client reads of the clipboard in `target`; none when xclip failed.
std::optional<QByteArray> xclipRead(const QString& target = QStringLiteral("UTF8_STRING"))
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return QByteArray();
    return xclip.readAllStandardOutput();
}
} // namespace

class VaultAccountWalkRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    std::unique_ptr<X11HostWiring> host;
    QPointer<QuendrelTotpApp> app;
    qint64 userId = 0;

    SessionController* session() const { return app->session() ? app->session()->sessionController() : nullptr; }
    template <typename T = QWidget>
    T* shown(const QString& name) const
    {
        return X11AppRun::shownWidget<T>(app, name, waitMs);
    }
    bool click(const QString& name) const { return X11AppRun::click(app, name, waitMs); }
    bool gone(const QString& name) const
    {
        return QTest::qWaitFor(
            [&] {
                for (QWidget* widget : app->findChildren<QWidget*>(name))
                    if (widget->isVisible())
                        return false;
                return true;
            },
            waitMs);
    }
    SettingsScreen* settings() const { return app->findChild<SettingsScreen*>(QStringLiteral("settings_screen")); }

    SettingsScreen* openSettings()
    {
        if (!click(QStringLiteral("btn_home_settings")))
            return nullptr;
        if (!QTest::qWaitFor([this] { return settings() && settings()->isVisible() && !settings()->isDetectingBiometric(); },
                             waitMs))
            return nullptr;
        return settings();
    }
    bool clickTile(const QString& name)
    {
        ListTile* tile = app->findChild<ListTile*>(name);
        if (!tile || !settings())
            return false;
        if (auto* list = settings()->findChild<QScrollArea*>(QStringLiteral("settings_list")))
            list->ensureWidgetVisible(tile, 0, 40);
        QTest::qWait(150);
        return click(name);
    }
    // Every text of the window in both sizes with real glyphs and unclipped, and pictures.
    void checkTexts(const QString& name)
    {
        // Notices of the session's own (the first sync's) are not these dialogs' texts.
        AppToast::hide();
        for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, waitMs);
            QTest::qWait(300);
            AppToast::hide();
            QTest::qWait(100);
            const QString shot = QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(size.width()).arg(size.height());
            const QStringList faults = TextChecker::faults(app);
            QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, shot);
        }
    }
    // Types with the X server's keys into the field (clicked first), replacing its text.
    void typeInto(const QString& field, const QString& text)
    {
        app->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == app, waitMs);
        auto* edit = shown<QLineEdit>(field);
        QVERIFY(edit);
        QVERIFY(click(field));
        QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), waitMs);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text}));
        QTRY_COMPARE_WITH_TIMEOUT(edit->text(), text, waitMs);
    }

    // Consent, offline records, then the sign-in that takes them to the account.
    void signedInWithRecords()
    {
        host = std::make_unique<X11HostWiring>();
        QVERIFY(server.start());
        userId = server.state().addUser(accountName, accountPassword, QStringLiteral("13800001234"));
        app = X11AppRun::createApp(server);
        QVERIFY(app);
        host->setWindow(app);
        app->resize(960, 680);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app, waitMs));
        app->activateWindow();
        SessionController* s = X11AppRun::agreeAndUseOffline(app, waitMs);
        QVERIFY(s);
        for (int i = 0; i < recordCount; ++i)
            QCoro::waitFor(s->saveRecord(TestRecordBuilder(0, QStringLiteral("user%1@example.com").arg(i))
                                             .issuer(QStringLiteral("Service %1").arg(i))
                                             .secret(QStringLiteral("JBSWY3DPEHPK3PXP"))));
        QCoro::waitFor(s->login(accountName, accountPassword));
        QTRY_VERIFY_WITH_TIMEOUT(s->user().has_value() && !s->isBusy(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(int(server.state().records(userId).size()), recordCount, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), QuendrelTotpApp::Page::home, waitMs);
        QVERIFY(X11AppRun::activeHome(app, waitMs));
    }

private slots:
    void cleanup()
    {
        delete app;
        host.reset();
    }

    void walk()
    {
        signedInWithRecords();
        if (QTest::currentTestFailed())
            return;
        const bool zh = QLocale().language() == QLocale::Chinese;
        QVERIFY(openSettings());
        QCOMPARE(app->findChild<StatusPill*>(QStringLiteral("settings_vault_e2ee_badge"))->text(),
                 zh ? QStringLiteral("未开启") : QStringLiteral("Not Enabled"));
        checkTexts(QStringLiteral("vault_walk_tile_plain"));

        // 1. Set-up: 7 characters are refused, 8 Chinese ones go on.
        QVERIFY(clickTile(QStringLiteral("settings_vault_e2ee_tile")));
        QVERIFY(shown(QStringLiteral("vault_setup_dialog")));
        typeInto(QStringLiteral("vault_setup_password_field"), QStringLiteral("pass123"));
        typeInto(QStringLiteral("vault_setup_confirm_field"), QStringLiteral("pass123"));
        QVERIFY(click(QStringLiteral("vault_setup_next")));
        auto* error = shown<QLabel>(QStringLiteral("vault_setup_error"));
        QVERIFY(error);
        QCOMPARE(error->text(), zh ? QStringLiteral("加密主密码长度至少为 8 位")
                                   : QStringLiteral("Master password must be at least 8 characters"));
        checkTexts(QStringLiteral("vault_walk_setup_step1"));
        const QString master = QStringLiteral("密码密码密码密码");
        for (const char* name : {"vault_setup_password_field", "vault_setup_confirm_field"}) {
            auto* field = shown<QLineEdit>(QString::fromLatin1(name));
            QVERIFY(field);
            field->clear();
            field->setFocus();
            // As an input method commits it: X key events carry no Chinese characters.
            QInputMethodEvent commit;
            commit.setCommitString(master);
            QCoreApplication::sendEvent(field, &commit);
            QCOMPARE(field->text(), master);
        }
        QVERIFY(click(QStringLiteral("vault_setup_next")));
        auto* key = shown<QLabel>(QStringLiteral("vault_setup_recovery_key"));
        QVERIFY(key);
        QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("^([2-9A-HJ-NP-Z]{4}-){5}[2-9A-HJ-NP-Z]{4}$"))
                                     .match(key->text())
                                     .hasMatch(),
                                 waitMs);
        const QString recoveryKey = key->text();
        QVERIFY(session()->user()->isVaultEncrypted);
        QVERIFY(server.state().user(userId)->vault.isEncrypted);
        checkTexts(QStringLiteral("vault_walk_setup_step2"));

        // "Copy Key": the host's sensitive clipboard, with the password-manager hint.
        QVERIFY(click(QStringLiteral("vault_setup_copy_key")));
        QTRY_COMPARE_WITH_TIMEOUT(xclipRead(), std::optional<QByteArray>(recoveryKey.toUtf8()), waitMs);
        const std::optional<QByteArray> targets = xclipRead(QStringLiteral("TARGETS"));
        QVERIFY(targets && targets->contains("x-kde-passwordManagerHint"));
        QCOMPARE(xclipRead(QStringLiteral("x-kde-passwordManagerHint")), std::optional<QByteArray>("secret"));
        // Finish waits for the box.
        auto* finish = app->findChild<QPushButton*>(QStringLiteral("vault_setup_finish"));
        QVERIFY(!finish->isEnabled());
        QVERIFY(click(QStringLiteral("vault_setup_backed_up_box")));
        QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), waitMs);
        QVERIFY(click(QStringLiteral("vault_setup_finish")));
        QVERIFY(gone(QStringLiteral("vault_setup_dialog")));
        QTRY_COMPARE_WITH_TIMEOUT(app->findChild<StatusPill*>(QStringLiteral("settings_vault_e2ee_badge"))->text(),
                                  zh ? QStringLiteral("已开启") : QStringLiteral("Enabled"), waitMs);
        checkTexts(QStringLiteral("vault_walk_tile_enabled"));
        // The key is gone from the clipboard 30 s after the copy.
        QTRY_COMPARE_WITH_TIMEOUT(xclipRead(), std::optional<QByteArray>(QByteArray()), 40000);

        // The sheet of the encrypted vault.
        QVERIFY(clickTile(QStringLiteral("settings_vault_e2ee_tile")));
        QVERIFY(shown(QStringLiteral("vault_management_lock")));
        checkTexts(QStringLiteral("vault_walk_sheet"));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(gone(QStringLiteral("vault_management_sheet")));

        // 5. Clear data: the export road closes the dialog and purges nothing.
        QVERIFY(clickTile(QStringLiteral("settings_clear_data_tile")));
        QVERIFY(shown(QStringLiteral("clear_data_dialog")));
        checkTexts(QStringLiteral("vault_walk_clear_data"));
        QVERIFY(click(QStringLiteral("clear_data_export_first")));
        QVERIFY(gone(QStringLiteral("clear_data_dialog")));
        QVERIFY(shown(QStringLiteral("export_format_sheet")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(gone(QStringLiteral("export_format_sheet")));
        QCOMPARE(int(session()->records().size()), recordCount);
        // Then the keyword and the box: the local records go, the home shows the guide.
        QVERIFY(clickTile(QStringLiteral("settings_clear_data_tile")));
        typeInto(QStringLiteral("clear_data_keyword"), QStringLiteral("CLEAR"));
        QVERIFY(click(QStringLiteral("clear_data_ack_box")));
        QVERIFY(click(QStringLiteral("clear_data_confirm")));
        QVERIFY(gone(QStringLiteral("clear_data_dialog")));
        QVERIFY(shown(QStringLiteral("empty_vault_title")));
        X11AppRun::screenImage(app, QStringLiteral("vault_walk_after_clear_") + QLocale().name());
        QVERIFY(session()->records().isEmpty());
        QVERIFY(session()->user());
        AppToast::hide();

        // 6. Delete account: a wrong password is the server's message in the dialog, and the
        // user stays signed in with a sync that still works.
        QVERIFY(openSettings());
        QVERIFY(clickTile(QStringLiteral("settings_delete_account_tile")));
        QVERIFY(shown(QStringLiteral("delete_account_dialog")));
        QVERIFY(click(QStringLiteral("delete_account_agree_box")));
        typeInto(QStringLiteral("delete_account_password"), QStringLiteral("wrong-pass"));
        QVERIFY(click(QStringLiteral("delete_account_confirm")));
        auto* refused = shown<QLabel>(QStringLiteral("delete_account_error"));
        QVERIFY(refused);
        QCOMPARE(refused->text(), QStringLiteral("Password is incorrect"));
        checkTexts(QStringLiteral("vault_walk_delete_refused"));
        QVERIFY(session()->user());
        QVERIFY(session()->apiClient()->authToken());
        QVERIFY(server.state().user(userId));
        QCoro::waitFor(session()->refreshRecords());
        QVERIFY(!session()->errorMessage());
        QTRY_COMPARE_WITH_TIMEOUT(int(session()->records().size()), recordCount, waitMs);
        // The right password deletes it.
        typeInto(QStringLiteral("delete_account_password"), accountPassword);
        QVERIFY(click(QStringLiteral("delete_account_confirm")));
        QVERIFY(gone(QStringLiteral("delete_account_dialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!session()->user(), waitMs);
        QVERIFY(!server.state().user(userId));
        QVERIFY(!session()->apiClient()->authToken());
        QTRY_VERIFY_WITH_TIMEOUT(!settings() || !settings()->isVisible(), waitMs);
    }
};

class VaultAccountWalkX11Test : public X11RunStarter
{
    Q_OBJECT

private slots:
    void vaultAndAccountDialogs_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en_US");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
    }
    void vaultAndAccountDialogs()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QString failure = X11AppRun::runPhases(phaseVariable, {QStringLiteral("walk")}, profile.path(), display, language);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

int main(int argc, char** argv)
{
    return X11AppRun::exec<VaultAccountWalkRuns, VaultAccountWalkX11Test>(phaseVariable, argc, argv);
}

#include "vault_account_walk_x11_test.moc"
