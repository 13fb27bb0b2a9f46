// The real app window on a real X server (the private Xvfb that scripts/test.sh starts and
// names in QD_TEST_X11_DISPLAY). Every run of the app is its own process of this program,
// started with a fresh profile (HOME and the XDG folders in a temporary folder), so a
// restart is a real restart. Without the variable every test skips.
#include "app/app_startup.h"
#include "app/controller_root_session.h"
#include "app/quendrel_totp_app.h"
#include "core/services/app_storage.h"
#include "core/services/privacy_service.h"
#include "core/utils/totp_generator.h"
#include "features/home/totp_home_screen.h"
#include "features/totp/totp_code_strip.h"
#include "features/totp/totp_detail_panel.h"
#include "support/fake_server.h"
#include "support/text_checker.h"
#include "support/x11_app_run.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_APP_WINDOW_PHASE";
constexpr int pageTimeoutMs = 20000;

// ---- Checks on what a window shows ----

// Pixels of `image` close to `color`.
int pixelsNear(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - color.red()) < 12 && qAbs(pixel.green() - color.green()) < 12
                && qAbs(pixel.blue() - color.blue()) < 12)
                ++count;
        }
    }
    return count;
}

// ---- One run of the app per process ----

// The app as the host starts it, its session talking to `server`.
QuendrelTotpApp* startApp(FakeServer& server)
{
    const ApiClientOptions api = server.clientOptions();
    auto* app = qobject_cast<QuendrelTotpApp*>(AppStartup::createRootView({}, [api] {
        SessionBootstrapOptions options;
        options.api = api;
        return ControllerRootSession::bootstrap(std::move(options));
    }));
    app->resize(960, 680);
    app->show();
    return app;
}

// The clipboard's text as another X client reads it; this process keeps serving the
// selection while xclip runs.
QString readClipboardWithXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000)) {
        xclip.kill();
        xclip.waitForFinished();
        return {};
    }
    return QString::fromUtf8(xclip.readAllStandardOutput()).trimmed();
}

bool storedConsent()
{
    return PrivacyService::isCurrentVersion(
        AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey)));
}
} // namespace

// The runs of the app; each test function is started alone in its own process.
class AppWindowRuns : public QObject
{
    Q_OBJECT

    FakeServer server;
    QList<Page> pages;
    QPointer<QuendrelTotpApp> app;

    void launch()
    {
        QVERIFY(server.start());
        app = startApp(server);
        QVERIFY(app);
        connect(app, &QuendrelTotpApp::pageChanged, this, [this](Page page) { pages << page; });
        QVERIFY(QTest::qWaitForWindowExposed(app, pageTimeoutMs));
    }

    QPushButton* button(const QString& name) const
    {
        QPushButton* found = app->findChild<QPushButton*>(name);
        return found && found->isVisibleTo(app) ? found : nullptr;
    }

private slots:
    void cleanup() { delete app; }

    void firstStart()
    {
        launch();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(app->currentPage(), Page::consent);
        QVERIFY(button(QStringLiteral("btn_agree_privacy")));
        // The window is on the X server once its agree button is drawn there.
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(X11AppRun::screenImage(app, QStringLiteral("first_start")),
                                            QuendrelTotpApp::seedColor())
                                     > 500,
                                 pageTimeoutMs);
        QCOMPARE(app->sessionStarts(), 0);
        QVERIFY(!app->session());
        QVERIFY(!storedConsent());
        QCOMPARE(server.acceptedConnections(), 0);
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(app->currentPage(), Page::consent);
    }

    void agreeAndUseOffline()
    {
        launch();
        QCOMPARE(app->currentPage(), Page::consent);
        QTest::mouseClick(button(QStringLiteral("btn_agree_privacy")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::signIn, pageTimeoutMs);
        QCOMPARE(pages, (QList<Page>{Page::splash, Page::signIn}));
        QVERIFY(storedConsent());
        QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<QWidget*>(QStringLiteral("privacy_agreement_dialog")), pageTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(button(QStringLiteral("btn_use_offline")), pageTimeoutMs);
        QTest::mouseClick(button(QStringLiteral("btn_use_offline")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        QCOMPARE(app->sessionStarts(), 1);
    }

    void restart()
    {
        launch();
        // Consent was given in the earlier run: the session starts before the first frame.
        QVERIFY(!app->findChild<QWidget*>(QStringLiteral("privacy_agreement_dialog")));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        QVERIFY(!pages.contains(Page::consent));
        QVERIFY(!pages.contains(Page::signIn));
        QCOMPARE(app->sessionStarts(), 1);
    }

    // A new user's first records, after consent and offline use in an earlier run: the guide,
    // a record added with a folder, search and folder filter, archive and undo, restore from the
    // archive, then delete.
    void homeWalk()
    {
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        auto* home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QWidget*>(QStringLiteral("home_empty_vault_view"))->isVisible(),
                                 pageTimeoutMs);
        // The shown, enabled button of that name (a page below the top one may hold another).
        const auto click = [this](const QString& name) {
            QAbstractButton* found = nullptr;
            const auto shown = [&] {
                found = nullptr;
                for (QAbstractButton* candidate : app->findChildren<QAbstractButton*>(name)) {
                    if (candidate->isVisibleTo(app) && candidate->isEnabled() && !candidate->visibleRegion().isEmpty())
                        found = candidate;
                }
                return found != nullptr;
            };
            if (!QTest::qWaitFor(shown, pageTimeoutMs))
                return false;
            QTest::mouseClick(found, Qt::LeftButton);
            return true;
        };

        QVERIFY(click(QStringLiteral("fab_quick_actions")));
        QVERIFY(click(QStringLiteral("action_add_credential")));
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<QLineEdit*>(QStringLiteral("editor_issuer_field")), pageTimeoutMs);
        QTest::keyClicks(app->findChild<QLineEdit*>(QStringLiteral("editor_issuer_field")), QStringLiteral("GitHub"));
        QTest::keyClicks(app->findChild<QLineEdit*>(QStringLiteral("editor_name_field")), QStringLiteral("alice"));
        QTest::keyClicks(app->findChild<QLineEdit*>(QStringLiteral("editor_secret_field")),
                         QStringLiteral("JBSWY3DPEHPK3PXP"));
        QTest::keyClicks(app->findChild<QComboBox*>(QStringLiteral("editor_folder_field")), QStringLiteral("Work"));
        QVERIFY(click(QStringLiteral("btn_editor_save")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);
        const qint64 id = home->visibleRecords().first().id();
        QCOMPARE(home->visibleRecords().first().folder(), std::optional<QString>(QStringLiteral("Work")));
        // The selected record's live code in the detail pane.
        home->setSelectedRecordId(id);
        QTRY_VERIFY_WITH_TIMEOUT(app->findChild<TotpDetailPanel*>(), pageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            !app->findChild<TotpDetailPanel*>()->findChild<TotpCodeStrip*>()->currentCode().isEmpty(), pageTimeoutMs);

        // Copy the code: another X client reads the code of that moment from the clipboard.
        QVERIFY(click(QStringLiteral("copy_code_button")));
        const qint64 copiedAt = QDateTime::currentMSecsSinceEpoch();
        QString pasted;
        QTRY_VERIFY_WITH_TIMEOUT((pasted = readClipboardWithXclip()).size() == 6, pageTimeoutMs);
        const auto codeAt = [](qint64 ms) {
            return TotpGenerator::generate(u"JBSWY3DPEHPK3PXP", ms, TotpAlgorithm::sha1, 30, 6).value_or(QString());
        };
        QVERIFY2(pasted == codeAt(copiedAt) || pasted == codeAt(copiedAt - 30000), qPrintable(pasted));

        for (const QSize& size : {QSize(960, 680), QSize(440, 760)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            QTest::qWait(100);
            int checked = 0;
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            X11AppRun::screenImage(app, QStringLiteral("home_walk_list_%1").arg(size.width()));
        }
        app->resize(960, 680);

        // Search narrows; the folder chip filters.
        auto* search = app->findChild<QLineEdit*>(QStringLiteral("home_search_field"));
        QTest::keyClicks(search, QStringLiteral("nothing"));
        QTRY_COMPARE(home->body(), TotpHomeScreen::Body::EmptySearch);
        search->clear();
        QTest::keyClicks(search, QStringLiteral("git"));
        QTRY_COMPARE(home->visibleRecords().size(), 1);
        search->clear();
        QVERIFY(click(QStringLiteral("folder_chip_Work")));
        QTRY_COMPARE(home->selectedFolder(), std::optional<QString>(QStringLiteral("Work")));
        QVERIFY(click(QStringLiteral("folder_chip_all")));

        // Archive from the record's menu, then Undo.
        home->setSelectedRecordId(id);
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_archive")));
        QVERIFY(click(QStringLiteral("app_toast_action")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);
        QTest::qWait(300);
        QCOMPARE(home->visibleRecords().size(), 1);

        // Archive again, then restore from Settings > Archived Records.
        home->setSelectedRecordId(id);
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_archive")));
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), TotpHomeScreen::Body::EmptyVault, pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_home_settings")));
        QVERIFY(click(QStringLiteral("btn_settings_archived_vault")));
        QVERIFY(click(QStringLiteral("btn_unarchive_record")));
        QTRY_COMPARE_WITH_TIMEOUT(home->visibleRecords().size(), 1, pageTimeoutMs);
        QVERIFY(click(QStringLiteral("btn_appbar_back")));
        QVERIFY(click(QStringLiteral("btn_appbar_back")));
        QTRY_VERIFY_WITH_TIMEOUT(home->isVisible(), pageTimeoutMs);

        // Delete.
        home->setSelectedRecordId(id);
        QVERIFY(click(QStringLiteral("totp_detail_more_button")));
        QVERIFY(click(QStringLiteral("btn_action_menu_delete")));
        QVERIFY(click(QStringLiteral("btn_confirm_delete")));
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), TotpHomeScreen::Body::EmptyVault, pageTimeoutMs);
    }

    // After the walk's delete: still gone after a restart.
    void deletedStaysGone()
    {
        launch();
        QTRY_COMPARE_WITH_TIMEOUT(app->currentPage(), Page::home, pageTimeoutMs);
        auto* home = app->findChild<TotpHomeScreen*>();
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(home->body(), TotpHomeScreen::Body::EmptyVault, pageTimeoutMs);
    }

    void consentTexts()
    {
        launch();
        const QString language = qEnvironmentVariable("LANGUAGE").left(2);
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            app->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(app->size(), size, pageTimeoutMs);
            auto* panel = app->findChild<QWidget*>(QStringLiteral("privacy_agreement_dialog"));
            QVERIFY(panel);
            QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible() && panel->width() > 0
                                         && panel->width() <= size.width(),
                                     pageTimeoutMs);
            const QString name = QStringLiteral("consent_%1_%2x%3").arg(language).arg(size.width()).arg(size.height());
            // Drawn on the X server at this size: the agree button in the accent colour.
            QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(X11AppRun::screenImage(app, name), QuendrelTotpApp::seedColor()) > 500,
                                     pageTimeoutMs);
            int checked = 0;
            const QStringList faults = TextChecker::faults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            // Title, notice, both links, "and" and both buttons at least.
            QVERIFY2(checked >= 7, qPrintable(QString::number(checked)));
            const QString agree = TextChecker::shownText(button(QStringLiteral("btn_agree_privacy")));
            QCOMPARE(agree, language == QLatin1String("zh") ? QStringLiteral("同意并继续")
                                                             : QStringLiteral("Agree & Continue"));
        }
    }
};

// Starts the runs above as processes on the X server, each with the profile it is given.
class AppWindowX11Test : public QObject
{
    Q_OBJECT

    QString display;

    static QPair<int, QString> run(const QString& function, const QString& profile, const QString& display,
                                   const QString& language = QStringLiteral("en_US"))
    {
        return X11AppRun::run(phaseVariable, function, profile, display, language);
    }

private slots:
    void initTestCase()
    {
        display = qEnvironmentVariable("QD_TEST_X11_DISPLAY");
        if (display.isEmpty())
            QSKIP("QD_TEST_X11_DISPLAY names no X server");
    }

    void firstStartAsksForConsentAndSendsNothing()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const auto [code, output] = run(QStringLiteral("firstStart"), profile.path(), display);
        QVERIFY2(code == 0, qPrintable(output));
    }

    void agreeingStartsTheSessionAndARestartSkipsConsent()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const auto [agreeCode, agreeOutput] = run(QStringLiteral("agreeAndUseOffline"), profile.path(), display);
        QVERIFY2(agreeCode == 0, qPrintable(agreeOutput));
        const auto [restartCode, restartOutput] = run(QStringLiteral("restart"), profile.path(), display);
        QVERIFY2(restartCode == 0, qPrintable(restartOutput));
    }

    void aNewUserAddsFindsArchivesRestoresAndDeletesARecord()
    {
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const auto [agreeCode, agreeOutput] = run(QStringLiteral("agreeAndUseOffline"), profile.path(), display);
        QVERIFY2(agreeCode == 0, qPrintable(agreeOutput));
        const auto [walkCode, walkOutput] = run(QStringLiteral("homeWalk"), profile.path(), display);
        QVERIFY2(walkCode == 0, qPrintable(walkOutput));
        const auto [goneCode, goneOutput] = run(QStringLiteral("deletedStaysGone"), profile.path(), display);
        QVERIFY2(goneCode == 0, qPrintable(goneOutput));
    }

    void consentPanelShowsEveryText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QStringLiteral("zh_CN");
        QTest::newRow("en") << QStringLiteral("en_US");
    }
    void consentPanelShowsEveryText()
    {
        QFETCH(QString, language);
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const auto [code, output] = run(QStringLiteral("consentTexts"), profile.path(), display, language);
        QVERIFY2(code == 0, qPrintable(output));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(phaseVariable)) {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quendrel"));
        AppWindowRuns runs;
        return QTest::qExec(&runs, argc, argv);
    }
    QCoreApplication app(argc, argv);
    AppWindowX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_window_x11_test.moc"
