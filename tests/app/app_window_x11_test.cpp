// The real app window on a real X server (the private Xvfb that scripts/test.sh starts and
// names in QD_TEST_X11_DISPLAY). Every run of the app is its own process of this program,
// started with a fresh profile (HOME and the XDG folders in a temporary folder), so a
// restart is a real restart. Without the variable every test skips.
#include "app/app_startup.h"
#include "app/controller_root_session.h"
#include "app/quendrel_totp_app.h"
#include "core/services/app_storage.h"
#include "core/services/privacy_service.h"
#include "support/fake_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGlyphRun>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextLayout>
#include <QWindow>
#include <QtTest>

using Page = QuendrelTotpApp::Page;

namespace {
constexpr const char* phaseVariable = "QD_APP_WINDOW_PHASE";
constexpr int pageTimeoutMs = 20000;

// ---- Checks on what a window shows ----

// The text a label or button shows, without markup or shortcut marks.
QString shownText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        if (!rich)
            return label->text();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString text = button->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        text.remove(QLatin1Char('&'));
        text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        return text;
    }
    return {};
}

// Characters of `text` that no font on this system draws in `font` (fallbacks included).
QString missingGlyphs(const QString& text, const QFont& font)
{
    QString missing;
    QString normalized = text;
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    for (const QString& line : normalized.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0))
                missing += line + QLatin1Char(' ');
        }
    }
    return missing;
}

// Why the text of `widget` does not fit its box, or "" when it does.
QString clipping(const QWidget* widget)
{
    const QString text = shownText(widget);
    const QFontMetrics metrics(widget->font());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                         -label->margin());
        if (label->wordWrap()) {
            // The height the label needs at its width, words wrapped, each word within it.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                // Chinese wraps between any two characters; only Latin words must fit whole.
                if (word.size() > 1 && word.at(0).script() == QChar::Script_Latin
                    && metrics.horizontalAdvance(word) > box.width())
                    return QStringLiteral("word \"%1\" is wider than %2 px").arg(word).arg(box.width());
            }
            return {};
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (metrics.horizontalAdvance(line) > box.width())
                return QStringLiteral("line needs %1 px of width, has %2").arg(metrics.horizontalAdvance(line)).arg(box.width());
        }
        if (int(lines.size()) * metrics.lineSpacing() > box.height() + metrics.leading())
            return QStringLiteral("%1 lines need %2 px of height, has %3")
                .arg(lines.size())
                .arg(int(lines.size()) * metrics.lineSpacing())
                .arg(box.height());
        return {};
    }
    // A button shares its width with its icon.
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    const int width = widget->width() - (button && !button->icon().isNull() ? button->iconSize().width() : 0);
    if (metrics.horizontalAdvance(text) > width)
        return QStringLiteral("needs %1 px of width, has %2").arg(metrics.horizontalAdvance(text)).arg(width);
    if (metrics.height() > widget->height())
        return QStringLiteral("needs %1 px of height, has %2").arg(metrics.height()).arg(widget->height());
    return {};
}

// Every visible text of `root` is drawn with real glyphs and fits its box; answers the
// faults, one per line.
QStringList textFaults(QWidget* root, int* checked)
{
    QStringList faults;
    QList<QWidget*> widgets;
    for (QLabel* label : root->findChildren<QLabel*>())
        widgets << label;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        widgets << button;
    for (QWidget* widget : widgets) {
        const QString text = shownText(widget).trimmed();
        if (text.isEmpty() || !widget->isVisibleTo(root) || widget->visibleRegion().isEmpty())
            continue;
        ++*checked;
        const QString name = widget->objectName().isEmpty() ? text.left(24) : widget->objectName();
        const QString missing = missingGlyphs(text, widget->font());
        if (!missing.isEmpty())
            faults << name + QStringLiteral(": no glyph for some of: ") + missing;
        const QString clipped = clipping(widget);
        if (!clipped.isEmpty())
            faults << name + QStringLiteral(": clipped, ") + clipped;
    }
    return faults;
}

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

// What the X server shows of `widget`, and the same picture saved when screenshots are asked for.
QImage screenImage(QWidget* widget, const QString& name)
{
    QScreen* screen = widget->window()->windowHandle()->screen();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage image = screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
    const QString dir = qEnvironmentVariable("QD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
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
        QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(screenImage(app, QStringLiteral("first_start")),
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
            QTRY_VERIFY_WITH_TIMEOUT(pixelsNear(screenImage(app, name), QuendrelTotpApp::seedColor()) > 500,
                                     pageTimeoutMs);
            int checked = 0;
            const QStringList faults = textFaults(app, &checked);
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
            // Title, notice, both links, "and" and both buttons at least.
            QVERIFY2(checked >= 7, qPrintable(QString::number(checked)));
            const QString agree = shownText(button(QStringLiteral("btn_agree_privacy")));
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

    // Runs one function of AppWindowRuns in a new process; answers its exit code and output.
    static QPair<int, QString> run(const QString& function, const QString& profile, const QString& display,
                                   const QString& language = QStringLiteral("en_US"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(phaseVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("HOME"), profile + QStringLiteral("/home"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), profile + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), profile + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), profile + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), profile + QStringLiteral("/state"));
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.insert(QStringLiteral("LANG"), language + QStringLiteral(".UTF-8"));
        environment.insert(QStringLiteral("LANGUAGE"), language);
        for (const char* folder : {"/home", "/data", "/config", "/cache", "/state"})
            QDir().mkpath(profile + QLatin1String(folder));

        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(), {function});
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return {-1, QStringLiteral("timed out\n") + QString::fromUtf8(process.readAll())};
        }
        const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return {code, QString::fromUtf8(process.readAll())};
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
