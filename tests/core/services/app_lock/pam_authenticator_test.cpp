// The password check against real PAM, with service files in a temporary folder, so the
// system's PAM configuration is never read and no real password is involved.
#include "core/services/app_lock/pam_authenticator.h"
#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"
#include "support/fake_local_auth.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using Outcome = PamCheckResult::Outcome;

// Each case gets its own folder under _dir, so one PAM stack cannot affect another. The password
// script is shared and written once, before check_data puts its path into a stack.
class PamAuthenticatorTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;

    // A folder holding one service "qd-test" with the given auth lines.
    QString serviceFolder(const QString& name, const QString& authLines)
    {
        // Null auth lines make a folder without a service file, which is how the tests get a PAM
        // that cannot start. The file object goes out of scope before the path is returned, so its
        // contents are on disk when PAM reads them.
        const QString folder = _dir.filePath(name);
        QDir().mkpath(folder);
        if (!authLines.isNull()) {
            QFile file(folder + QStringLiteral("/qd-test"));
            if (!file.open(QIODevice::WriteOnly))
                return {};
            file.write(authLines.toUtf8());
        }
        return folder;
    }

    static PamAuthenticator::Options options(const QString& folder)
    {
        PamAuthenticator::Options options;
        options.service = QStringLiteral("qd-test");
        options.configDir = folder;
        return options;
    }

    static SecretBytes password(const char* text) { return SecretBytes::fromByteArray(QByteArray(text)); }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Checks the typed password the way a real module would, from the hidden question.
        QFile checker(_dir.filePath(QStringLiteral("check-password.sh")));
        QVERIFY(checker.open(QIODevice::WriteOnly));
        // pam_exec with expose_authtok passes the password on standard input. "IFS=" and "-r" keep
        // blanks and backslashes as typed, and the exit status of the last comparison is the
        // script's answer.
        checker.write("#!/bin/sh\nIFS= read -r pw\n[ \"$pw\" = \"correct horse\" ]\n");
        // Closed before use, since Linux refuses to run a file that is still open for writing.
        checker.close();
        checker.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void check_data()
    {
        QTest::addColumn<QString>("authLines"); // null: an empty folder
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("messages");

        QTest::newRow("deny") << "auth required pam_deny.so\n" << QByteArray("anything") << Outcome::refused << QStringList();
        QTest::newRow("permit") << "auth required pam_permit.so\n" << QByteArray("anything") << Outcome::verified << QStringList();
        // A "sufficient" success ends the stack at once as verified. A failure is passed over, and
        // pam_deny on the next line refuses. "quiet" keeps pam_exec from echoing the script's exit
        // status, so the message list stays empty.
        const QString checked = "auth sufficient pam_exec.so expose_authtok quiet " + _dir.filePath("check-password.sh")
            + "\nauth required pam_deny.so\n";
        QTest::newRow("right password") << checked << QByteArray("correct horse") << Outcome::verified << QStringList();
        QTest::newRow("wrong password") << checked << QByteArray("wrong horse") << Outcome::refused << QStringList();
        // pam_echo only sends its text, and pam_permit decides the outcome. The text has to come
        // back in the result's messages.
        QTest::newRow("information shown") << "auth optional pam_echo.so Welcome back\nauth required pam_permit.so\n"
                                           << QByteArray("x") << Outcome::verified << QStringList{"Welcome back"};
        // QString() is null and selects the folder without a service; an empty literal would
        // create an empty service file instead.
        QTest::newRow("empty folder") << QString() << QByteArray("x") << Outcome::unavailable << QStringList();
        // The service file exists, so PAM starts, but the check cannot be carried out. That has to
        // come back as unavailable and not as a refused password.
        QTest::newRow("missing module") << "auth required pam_qd_not_installed.so\n" << QByteArray("x") << Outcome::unavailable
                                        << QStringList();
    }

    void check()
    {
        QFETCH(QString, authLines);
        QFETCH(QByteArray, typed);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, messages);
        // The row's name becomes its folder name with blanks replaced, for example
        // "right-password", so each row writes a separate stack.
        const QString folder = serviceFolder(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'), authLines);
        PamAuthenticator pam(options(folder));
        const PamCheckResult result = QCoro::waitFor(pam.check(SecretBytes::fromByteArray(typed)));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.messages, messages);
        // The check has to run on a thread other than the one waiting for it, because PAM blocks
        // its caller.
        QVERIFY(result.thread && result.thread != QThread::currentThreadId());
        // Both sides are true or both false: a detail text is present exactly when the outcome is
        // unavailable.
        QCOMPARE(result.detail.isEmpty(), outcome != Outcome::unavailable);
        // PAM can start a transaction unless the folder has no service at all.
        QCOMPARE(pam.startError().has_value(), authLines.isNull());
    }

    void theWindowKeepsRunningWhileTheCheckWaits()
    {
        // pam_faildelay holds a failure back; the caller's event loop must not wait with it.
        const QString folder = serviceFolder(QStringLiteral("delay"),
                                             QStringLiteral("auth optional pam_faildelay.so delay=400000\nauth required pam_deny.so\n"));
        // The delay is given in microseconds, so 400000 asks for about 0.4 s, long enough to tell
        // the two times apart.
        PamAuthenticator pam(options(folder));
        QElapsedTimer elapsed;
        elapsed.start();
        // Stays at -1 if the event loop never ran, which the last check then reports. The zero
        // timer can fire only inside waitFor, because nothing else here runs the loop.
        qint64 loopRanAt = -1;
        QTimer::singleShot(0, this, [&] { loopRanAt = elapsed.elapsed(); });
        const PamCheckResult result = QCoro::waitFor(pam.check(password("wrong")));
        const qint64 checkEndedAt = elapsed.elapsed();
        QCOMPARE(result.outcome, Outcome::refused);
        QVERIFY(result.thread != QThread::currentThread());
        // PAM randomises the delay; whatever it was, the loop ran before the answer came.
        QVERIFY2(loopRanAt >= 0 && loopRanAt < checkEndedAt,
                 qPrintable(QStringLiteral("%1 / %2").arg(loopRanAt).arg(checkEndedAt)));
    }

    // Support depends on PAM being able to start, not on a password being able to pass: the stack
    // that denies everyone still counts as supported, the folder without a service does not.
    void theBackendCountsAsSupportedWheneverPamStarts()
    {
        auto working = PamLocalAuth::create(options(serviceFolder(QStringLiteral("ok"), QStringLiteral("auth required pam_deny.so\n"))));
        QVERIFY(QCoro::waitFor(working->isDeviceSupported()));
        QVERIFY(!QCoro::waitFor(working->canCheckBiometrics()));
        QVERIFY(QCoro::waitFor(working->getAvailableBiometrics()).isEmpty());
        QVERIFY(!working->promptLeavesForeground());
        QVERIFY(working->keepsPasswordPathOpen());
        auto broken = PamLocalAuth::create(options(serviceFolder(QStringLiteral("none"), QString())));
        QVERIFY(!QCoro::waitFor(broken->isDeviceSupported()));
        // Without a window to prompt in, nothing is verified.
        SecurityService::instance().setLocalAuth(broken);
        // Has to be registered before the call that logs the warning. Qt Test also fails the test
        // if the message never comes, so this proves that the missing prompt was the reason.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Biometric authentication error: NoPrompt - ")));
        QVERIFY(!QCoro::waitFor(SecurityService::instance().authenticate()));
        // SecurityService is one instance for the whole process, so the backend set above must not
        // stay for later tests.
        FakeLocalAuth::uninstall();
    }

    void theLoggedInUserComesFromTheSystem()
    {
        QVERIFY(!PamAuthenticator::loggedInUser().isEmpty());
        // Without options the authenticator takes the logged-in user as the one to check.
        QCOMPARE(PamAuthenticator().userName(), PamAuthenticator::loggedInUser());
    }
};

// Runs without a GUI but with an application object, whose event loop waitFor and the timers need.
QTEST_GUILESS_MAIN(PamAuthenticatorTest)
#include "pam_authenticator_test.moc"
