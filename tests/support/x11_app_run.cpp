/*
 * Drives a real app from test code: one half starts the test program again as a child process with
 * its own profile and language, the other acts on the app's widgets and the X server inside such a
 * child. A phase goes from runPhases() through run() and start() to an exit code and merged
 * output, which failure() turns into a message. What phases share travels through the profile
 * folders on disk and through environment variables, as shareServer() and sharedServerOptions()
 * show. Inside a child, startApp() comes first, then agreeAndUseOffline() or activeHome(), then
 * the helpers that find widgets by object name.
 */
#include "support/x11_app_run.h"

#include "app/app_startup.h"
#include "app/controller_root_session.h"
#include "app/quendrel_totp_app.h"
#include "app/root_session.h"
#include "core/services/platform/app_lifecycle.h"
#include "features/home/totp_home_screen.h"
#include "features/records/totp_record_card.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"
#include "support/test_device_services.h"
#include "support/text_checker.h"
#include "widgets/app_toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSslCertificate>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {
// The window owning the CLIPBOARD selection on this process's display; none when it cannot be
// asked.
std::optional<uint32_t> clipboardOwner()
{
    // A connection of its own asks the X server itself, not Qt's idea of the clipboard.
    // xcb_connect() answers an object even when it fails, so the disconnect below is due on both
    // paths.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::optional<uint32_t> owner;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "CLIPBOARD";
        // The length leaves out the terminating zero: sizeof name is 10, and 9 bytes are sent. The
        // 0 before it lets the server create the atom when no client has used it yet.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* reply =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            // An owner of XCB_WINDOW_NONE is still an answer: it means that nobody holds the
            // selection, while an empty optional means that the question failed.
            if (reply)
                owner = reply->owner;
            std::free(reply);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owner;
}
} // namespace

namespace X11AppRun {

// The variable named by `phaseVariable` is what sends the child into the `Runs` branch of exec();
// without it the child would be a starter again. The process has no parent object, so the caller
// must delete it.
QProcess* start(const char* phaseVariable, const QString& function, const QString& profile, const QString& display,
                const QString& language, const QProcessEnvironment& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(phaseVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    // An inherited Wayland display could draw code in the child to the desktop session instead of
    // `display`.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("HOME"), profile + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), profile + QStringLiteral("/state"));
    // LC_ALL and LC_MESSAGES outrank LANG, so inherited values would override the language asked
    // for. With "de_DE" the child gets LANG=de_DE.UTF-8 and LANGUAGE=de_DE.
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.insert(QStringLiteral("LANG"), language + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), language);
    // Comes after the settings above, so a variable in `extra` replaces one of the same name.
    environment.insert(extra);
    // Folders that exist keep their contents, which lets a later start with the same profile find
    // what an earlier one stored.
    for (const char* folder : {"/home", "/data", "/config", "/cache", "/state"})
        QDir().mkpath(profile + QLatin1String(folder));

    auto* process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(QCoreApplication::applicationFilePath(), {function});
    return process;
}

// qWaitFor() runs the event loop between its checks, where run() blocks. A child that needs
// answers from this process has to be waited for here.
QPair<int, QString> finish(QProcess& process, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        // Waiting after the kill lets the process end, so that the output read next includes its
        // last lines.
        process.waitForFinished();
        return {-1, QStringLiteral("timed out\n") + QString::fromUtf8(process.readAll())};
    }
    // An exit code means something only after a normal exit; a crash becomes -1 so that it can't
    // pass for 0.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAll())};
}

// Blocks without serving this process's events, for up to 120 s. Use start() and finish() when the
// child depends on an object living in this event loop.
QPair<int, QString> run(const char* phaseVariable, const QString& function, const QString& profile,
                        const QString& display, const QString& language, const QProcessEnvironment& extra)
{
    const std::unique_ptr<QProcess> process(start(phaseVariable, function, profile, display, language, extra));
    if (!process->waitForFinished(120000)) {
        process->kill();
        process->waitForFinished();
        return {-1, QStringLiteral("timed out\n") + QString::fromUtf8(process->readAll())};
    }
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    return {code, QString::fromUtf8(process->readAll())};
}

// Just the path of the certificate file is handed over, so `folder` must exist beforehand and stay
// until the runs have read it. Pass the result as `extra`.
QProcessEnvironment shareServer(const FakeServer& server, const QString& folder)
{
    const QString caPath = QDir(folder).filePath(QStringLiteral("shared_server_ca.pem"));
    QFile ca(caPath);
    if (ca.open(QIODevice::WriteOnly)) {
        for (const QSslCertificate& certificate : server.caCertificates())
            ca.write(certificate.toPem());
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QD_SHARED_SERVER_URL"), server.baseUrl());
    environment.insert(QStringLiteral("QD_SHARED_SERVER_CA"), caPath);
    return environment;
}

std::optional<ApiClientOptions> sharedServerOptions()
{
    const QString url = qEnvironmentVariable("QD_SHARED_SERVER_URL");
    if (url.isEmpty())
        return std::nullopt;
    ApiClientOptions options;
    options.baseUrl = url;
    // Reads every certificate in the file, matching shareServer(), which writes them one after
    // another as PEM.
    options.caCertificates = QSslCertificate::fromPath(qEnvironmentVariable("QD_SHARED_SERVER_CA"));
    options.store = std::make_shared<FakeCredentialStore>();
    return options;
}

QString failure(const QString& phase, const QString& output)
{
    // QVERIFY2 cuts long messages: the failing checks and their places go first, so a noisy
    // run still says what failed.
    QStringList failing;
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(QLatin1String("FAIL!")))
            continue;
        failing.append(lines.at(i));
        // The place is taken only from the line right after the failure; the bounds check covers a
        // failure on the last line. Places printed further down remain in the full output appended
        // below.
        if (i + 1 < lines.size() && lines.at(i + 1).trimmed().startsWith(QLatin1String("Loc:")))
            failing.append(lines.at(i + 1));
    }
    return phase + QStringLiteral(":\n") + failing.join(QLatin1Char('\n')) + QStringLiteral("\n") + output;
}

// Phases build on each other through the shared profile, so going on after a failure would only
// report follow-on faults. A crash or timeout counts as failed too, since run() answers -1; an
// empty list gives an empty result.
QString runPhases(const char* phaseVariable, const QStringList& phases, const QString& profile,
                  const QString& display, const QString& language, const QProcessEnvironment& extra)
{
    for (const QString& phase : phases) {
        const auto [code, output] = run(phaseVariable, phase, profile, display, language, extra);
        if (code != 0)
            return failure(phase, output);
    }
    return {};
}

QuendrelTotpApp* createApp(const FakeServer& server)
{
    return createApp(server.clientOptions());
}

QuendrelTotpApp* createApp(const ApiClientOptions& api, QrScannerComponent* scanner)
{
    // The factory captures `api` by value because it may run after this function has returned.
    // `scanner` is captured as a bare pointer and must live at least until the session has
    // started. The cast gives null when the root view is of another type.
    return qobject_cast<QuendrelTotpApp*>(AppStartup::createRootView({}, [api, scanner] {
        SessionBootstrapOptions bootstrap;
        bootstrap.api = api;
        std::optional<DeviceServices> devices;
        // Read when the session starts: the lifecycle is the one the app installed by then.
        if (scanner)
            devices.emplace(TestDeviceServices{.lifecycle = AppLifecycle::instance(), .qrScanner = scanner}.services());
        return ControllerRootSession::bootstrap(std::move(bootstrap), std::move(devices));
    }));
}

// Each of the three waits has the full `timeoutMs`: with 10000 the call can take about 30 s before
// it gives up.
SessionController* agreeAndUseOffline(QuendrelTotpApp* app, int timeoutMs)
{
    // Looked up anew at each check, since the button may not exist yet when the wait begins.
    const auto agree = [app] { return app->findChild<QPushButton*>(QStringLiteral("btn_agree_privacy")); };
    if (!QTest::qWaitFor([&] { return agree() != nullptr; }, timeoutMs))
        return nullptr;
    agree()->click();
    if (!QTest::qWaitFor([app] { return app->session() != nullptr; }, timeoutMs))
        return nullptr;
    app->session()->enterOfflineMode();
    if (!QTest::qWaitFor([app] { return app->currentPage() == QuendrelTotpApp::Page::home; }, timeoutMs))
        return nullptr;
    return app->session()->sessionController();
}

// activateWindow() is only a request that the X server answers later, hence the wait for both the
// active state and the home page.
TotpHomeScreen* activeHome(QuendrelTotpApp* app, int timeoutMs)
{
    app->activateWindow();
    if (!QTest::qWaitFor([app] { return app->isActiveWindow() && app->currentPage() == QuendrelTotpApp::Page::home; },
                         timeoutMs))
        return nullptr;
    return app->findChild<TotpHomeScreen*>();
}

QByteArray clipboardText(const QString& target)
{
    QProcess xclip;
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << target;
    xclip.start(QStringLiteral("xclip"), arguments);
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return {};
    }
    // Standard output alone is read, so an error message from xclip doesn't pass for clipboard
    // text.
    return xclip.readAllStandardOutput();
}

bool setClipboardText(const QByteArray& text)
{
    // Must be read before xclip starts, as the wait at the end recognises the handover by a change
    // of owner.
    const std::optional<uint32_t> ownerBefore = clipboardOwner();
    QProcess xclip;
    // The background server xclip leaves must not hold this process's pipes.
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!xclip.waitForStarted(10000))
        return false;
    xclip.write(text);
    // The end of input tells xclip that the text is complete; without it, it would go on reading
    // and the wait below would run out.
    xclip.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return false;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return false;
    // The copy xclip leaves in the background may take the clipboard only after the command
    // has ended: a read at once could still find the last owner, or none.
    return QTest::qWaitFor(
        [&] {
            const std::optional<uint32_t> owner = clipboardOwner();
            // If window 5 owned the clipboard before, 5 and none both keep the wait going, and 9
            // ends it. When the first query failed, `ownerBefore` is empty and differs from any
            // real owner.
            return owner && *owner != XCB_WINDOW_NONE && owner != ownerBefore;
        },
        10000);
}

// Grabs from the screen, not from the widget's own painting, so whatever lies over the widget is
// in the picture. The widget's window must have been shown, or it has no window handle. The fixed
// format gives callers the same pixel layout whatever the screen's depth.
QImage screenImage(QWidget* widget, const QString& name)
{
    QScreen* screen = widget->window()->windowHandle()->screen();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage image = screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariable("QD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// The check macros return from this function only, so a caller that must not go on after a fault
// has to ask QTest::currentTestFailed().
void checkTextsAtBothSizes(QWidget* window, const QString& name, bool keepToasts)
{
    for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
        window->resize(size);
        // The X server applies a resize later, and checking sooner would judge the texts in the
        // old layout.
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size, 20000);
        QTest::qWait(300);
        if (!keepToasts) {
            AppToast::hide();
            QTest::qWait(100);
        }
        // For the name "home" in an en_US run the first round gives "home_en_US_440x760".
        const QString shot =
            QStringLiteral("%1_%2_%3x%4").arg(name, QLocale().name()).arg(size.width()).arg(size.height());
        const QStringList faults = TextChecker::faults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(shot + QStringLiteral(": ") + faults.join(QLatin1Char('\n'))));
        screenImage(window, shot);
    }
}

QStringList shownCardTitles(QWidget* root)
{
    QStringList titles;
    for (TotpRecordCard* card : root->findChildren<TotpRecordCard*>()) {
        if (card->isVisible())
            titles.append(card->title());
    }
    // Sorting frees comparisons from the order of the cards in the widget tree; equal titles stay
    // in the list as often as they are shown.
    titles.sort();
    return titles;
}

QuendrelTotpApp* startApp(FakeServer& server, QrScannerComponent* scanner)
{
    return startApp(server.clientOptions(), scanner);
}

QuendrelTotpApp* startApp(const ApiClientOptions& api, QrScannerComponent* scanner)
{
    QuendrelTotpApp* app = createApp(api, scanner);
    if (!app)
        return nullptr;
    // Sized before it is shown, so the first layout is already made for the wide window.
    app->resize(960, 680);
    app->show();
    return app;
}

bool click(QWidget* root, const QString& name, int timeoutMs)
{
    // When several widgets match, shownWidget() answers the last one in findChildren() order.
    QWidget* found = shownWidget(root, name, timeoutMs);
    if (!found)
        return false;
    QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    return true;
}

bool scrollToTile(QWidget* settingsPage, const QString& name, int settleMs)
{
    // Searched without shownWidget(), because a tile scrolled out of the list has an empty visible
    // region and would not count as shown.
    QWidget* tile = settingsPage ? settingsPage->findChild<QWidget*>(name) : nullptr;
    if (!tile)
        return false;
    // What the last step queued runs first, as it would before the user's next move: a focus
    // given back when a dialog closed scrolls its control into view once more after the layouts.
    QCoreApplication::processEvents();
    if (auto* list = settingsPage->findChild<QScrollArea*>(QStringLiteral("settings_list")))
        list->ensureWidgetVisible(tile, 0, 40);
    QTest::qWait(settleMs);
    return true;
}

// Goes by isVisible() alone, so a widget that is covered or scrolled out still counts as shown
// here, though shownWidget() would pass over it.
bool noneShown(QWidget* root, const QString& name, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            for (QWidget* widget : root->findChildren<QWidget*>(name))
                if (widget->isVisible())
                    return false;
            return true;
        },
        timeoutMs);
}

bool typeInto(QWidget* root, const QString& name, const QString& text, int timeoutMs)
{
    auto* field = shownWidget<QLineEdit>(root, name, timeoutMs);
    if (!field)
        return false;
    // The field isn't cleared first: with "12" in it and the cursor at the end, typing "34" leaves
    // "1234".
    QTest::keyClicks(field, text);
    return true;
}

} // namespace X11AppRun

void X11RunStarter::initTestCase()
{
    // QtTest calls this before the first test function, so `display` is set by the time a starter
    // passes it to run() or start().
    display = qEnvironmentVariable("QD_TEST_X11_DISPLAY");
    if (display.isEmpty())
        QSKIP("QD_TEST_X11_DISPLAY names no X server");
}
