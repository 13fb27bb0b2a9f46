// The in-window password prompt over real PAM, with service files in a temporary folder:
// pam_deny stands for a wrong password, pam_permit for the right one, so no real password
// and none of the system's PAM configuration is involved.
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "features/security/password_prompt_dialog.h"
#include "support/fake_local_auth.h"
#include "support/paints_colour.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_colors.h"
#include "widgets/focus_ring.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_layer.h"
#include "widgets/secret_line_edit.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class PasswordPromptDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<ScreenTestFixture> _screen;

    // A backend whose service "qd-test" holds `authLines`; none means an empty folder.
    std::shared_ptr<PamLocalAuth> backend(const QString& name, const QString& authLines = {})
    {
        const QString folder = _dir.filePath(name);
        QDir().mkpath(folder);
        if (!authLines.isNull()) {
            QFile file(folder + QStringLiteral("/qd-test"));
            if (file.open(QIODevice::WriteOnly))
                file.write(authLines.toUtf8());
        }
        PamAuthenticatorOptions options;
        options.service = QStringLiteral("qd-test");
        options.configDir = folder;
        auto created = PamLocalAuth::create(options);
        created->setPasswordPrompt(PasswordPromptDialog::presenter(_screen->host()));
        return created;
    }

    SecretLineEdit* field() const { return _screen->findByName<SecretLineEdit>(QStringLiteral("password_prompt_field")); }
    InlineMessage* error() const { return _screen->findByName<InlineMessage>(QStringLiteral("password_prompt_error")); }
    QPushButton* verifyButton() const { return _screen->findByName<QPushButton>(QStringLiteral("password_prompt_verify")); }

    void type(const QString& text)
    {
        QTRY_VERIFY(field() && field()->isVisible());
        QTest::keyClicks(field(), text);
    }

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }
    void init() { _screen = std::make_unique<ScreenTestFixture>(QSize(960, 680), QStringLiteral("en")); }
    void cleanup()
    {
        _screen.reset();
        FakeLocalAuth::uninstall();
    }

    void wrongThenRightPassword()
    {
        auto auth = backend(QStringLiteral("deny"), QStringLiteral("auth optional pam_echo.so Welcome back\nauth required pam_deny.so\n"));
        auto answer = auth->authenticate(LocalAuthRequest{.reason = QStringLiteral("Unlock the vault")});
        type(QStringLiteral("wrong password"));
        QTest::keyClick(field(), Qt::Key_Return);
        // While PAM runs on its worker: "Verifying...", the field already emptied.
        QCOMPARE(verifyButton()->text(), QStringLiteral("Verifying..."));
        QVERIFY(field()->text().isEmpty());
        QTRY_VERIFY(error()->isVisible());
        QCOMPARE(error()->text(), QStringLiteral("Incorrect password. Please try again."));
        auto* info = _screen->findByName<InlineMessage>(QStringLiteral("password_prompt_info"));
        QVERIFY(info->isVisible());
        QCOMPARE(info->text(), QStringLiteral("Welcome back"));
        QVERIFY(field()->text().isEmpty());
        QVERIFY(!verifyButton()->isEnabled()); // nothing typed
        QVERIFY(_screen->findByName<QWidget>(QStringLiteral("password_prompt"))->isVisible());
        const QStringList faults = _screen->textFaults();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

        // The right one: the service file now permits.
        QFile file(_dir.filePath(QStringLiteral("deny/qd-test")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("auth required pam_permit.so\n");
        file.close();
        type(QStringLiteral("right password"));
        verifyButton()->click();
        QVERIFY(QCoro::waitFor(std::move(answer)));
        QTRY_VERIFY(!_screen->host()->hasLayers());
    }

    void escapeCancelsAndABackendCancelCloses()
    {
        auto auth = backend(QStringLiteral("permit"), QStringLiteral("auth required pam_permit.so\n"));
        auto escaped = auth->authenticate(LocalAuthRequest{.reason = QStringLiteral("r")});
        type(QStringLiteral("typed but never sent"));
        QTest::keyClick(field(), Qt::Key_Escape);
        QVERIFY(!QCoro::waitFor(std::move(escaped)));
        QTRY_VERIFY(!_screen->host()->hasLayers());

        auto cancelled = auth->authenticate(LocalAuthRequest{.reason = QStringLiteral("r")});
        QTRY_VERIFY(field());
        auth->cancelPrompt(); // the window went away under the prompt
        QVERIFY(!QCoro::waitFor(std::move(cancelled)));
        QTRY_VERIFY(!_screen->host()->hasLayers());
    }

    // Opened before any key was pressed (the app starting locked), the field shows at once that
    // the keys go there, as it does when a key opened it.
    void theFieldShowsItsRingBeforeAnyKey()
    {
        QVERIFY(!_screen->host()->testAttribute(Qt::WA_KeyboardFocusChange));
        auto auth = backend(QStringLiteral("permit"), QStringLiteral("auth required pam_permit.so\n"));
        auto answer = auth->authenticate(LocalAuthRequest{.reason = QStringLiteral("Unlock the vault")});
        QTRY_VERIFY(field() && field()->hasFocus());
        auto* ring = _screen->host()->findChild<FocusRing*>();
        QVERIFY(ring);
        QTRY_COMPARE(ring->target(), field());
        QVERIFY(ring->isVisible());
        // It paints: the accent line of the ring.
        QVERIFY(paintsColour(ring, AppColors::of(ring, AppColorRole::Accent)));
        QTest::keyClick(field(), Qt::Key_Escape);
        QVERIFY(!QCoro::waitFor(std::move(answer)));
    }

    void aPamThatCannotRunSaysWhyAtOnce()
    {
        auto auth = backend(QStringLiteral("empty"));
        auto answer = auth->authenticate(LocalAuthRequest{.reason = QStringLiteral("r")});
        QTRY_VERIFY(error() && error()->isVisible());
        QVERIFY2(error()->text().startsWith(QStringLiteral("Password verification is unavailable on this system: ")),
                 qPrintable(error()->text()));
        // Still a prompt: it can be tried or cancelled, never bypassed.
        type(QStringLiteral("anything"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_VERIFY(field()->isEnabled());
        QVERIFY(error()->text().startsWith(QStringLiteral("Password verification is unavailable on this system: ")));
        QTest::keyClick(field(), Qt::Key_Escape);
        QVERIFY(!QCoro::waitFor(std::move(answer)));
    }
};

QTEST_MAIN(PasswordPromptDialogTest)
#include "password_prompt_dialog_test.moc"
