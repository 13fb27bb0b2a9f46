/*
 * Opens five screens and dialogs, one per data row, and checks how each is drawn. screens() pairs
 * a name with the code that opens it; looks_data() uses only the names, to build its rows, and
 * looks() runs the opener whose name matches the row. A row swaps the application palette, opens
 * its screen in a fresh fixture, gathers what is wrong into string lists, closes everything, puts
 * the palette back and only then reports.
 */
#include "core/services/account/captcha_service.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/utils/platform_utils.h"
#include "features/account/login_screen.h"
#include "features/backup/export_password_dialog.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/settings/desktop_quick_fill_options_dialog.h"
#include "features/settings/settings_screen.h"
#include "support/fake_quick_fill_operations.h"
#include "support/fake_settings_operations.h"
#include "support/fake_sign_in_operations.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "support/test_device_services.h"
#include "widgets/app_colors.h"
#include "widgets/app_navigator.h"
#include "widgets/focus_ring.h"
#include "widgets/form_field_box.h"
#include "widgets/list_tile.h"
#include "widgets/elided_lines_label.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

// The looks the keyboard's last gaps changed, in both languages, at both window sizes and in
// both themes: settings and quick-fill titles that wrap before they are cut, the palette's hint
// drawn smaller rather than cut, and the fields drawn as a frame round an editor (the phone
// field, the export password) focused, with one mark and no fill of the editor's own. Every
// text is drawn with real glyphs and fits; with QD_SCREENSHOT_DIR set, each is saved.
class KeyboardLooksTest : public QObject
{
    Q_OBJECT

    FakeQuickFillOperations _quickFill;
    // Holds tasks of different result types in one list: a shared_ptr<void> made from a typed one
    // keeps the typed deleter, so each task is still destroyed as what it is.
    std::vector<std::shared_ptr<void>> _open;

    // Takes over the task a dialog's show() returns, which would otherwise be destroyed as soon as
    // the opener ends.
    template <typename T>
    void keep(QCoro::Task<T> task)
    {
        _open.push_back(std::make_shared<QCoro::Task<T>>(std::move(task)));
    }

    using Opener = std::function<void(ScreenTestFixture&)>;

    // The names double as keys: looks() finds its opener by comparing them, so they must be
    // unique, and they also end up in row names and screenshot names.
    QList<QPair<QString, Opener>> screens()
    {
        QList<QPair<QString, Opener>> list;
        const auto add = [&list](const char* name, Opener open) { list.append({QString::fromLatin1(name), open}); };
        // The page is pushed over an empty root, so it is shown as a page with another one below
        // it.
        const auto pushed = [](ScreenTestFixture& screen, QWidget* page) {
            auto* navigator = new AppNavigator;
            screen.host()->setContent(navigator);
            navigator->setRoot(new QWidget);
            navigator->push(page);
        };
        add("settings", [pushed](ScreenTestFixture& screen) {
            auto* ops = new FakeSettingsOperations;
            pushed(screen, new SettingsScreen(ops, TestDeviceServices().services()));
            // The host becomes the fake's parent, so the fake lives as long as the host and needs
            // no delete here.
            ops->setParent(screen.host());
        });
        add("quick fill options", [this](ScreenTestFixture& screen) {
            DesktopAutofillCapabilities capabilities;
            capabilities.globalHotkeySupported = true;
            capabilities.autoTypeSupported = true;
            capabilities.hotkeyLabel = QStringLiteral("Ctrl+Alt+L");
            keep(DesktopQuickFillOptionsDialog::show(screen.host(), DesktopAutofillService::instance(), capabilities, true,
                                                     false));
        });
        add("quick fill", [this](ScreenTestFixture& screen) {
            keep(DesktopQuickFillDialog::show(screen.host(), &_quickFill, AppLockState::instance()));
        });
        add("sign-in, phone focused", [pushed](ScreenTestFixture& screen) {
            auto* ops = new FakeSignInOperations;
            pushed(screen, new LoginScreen(ops, CaptchaService::instance()));
            ops->setParent(screen.host());
            // The phone field is looked up after the click on the SMS tab, and is given focus with
            // the Tab reason, as if reached by keyboard.
            screen.findByName<QAbstractButton>(QStringLiteral("tab_sms_login"))->click();
            screen.findByName<QLineEdit>(QStringLiteral("input_login_phone"))->setFocus(Qt::TabFocusReason);
        });
        add("export password, focused", [this](ScreenTestFixture& screen) {
            keep(ExportPasswordDialog::show(screen.host()));
            // A turn of the event loop comes before the lookup, so that work the dialog has posted
            // is done; the password option is chosen before its field gets focus.
            QCoreApplication::processEvents();
            if (auto* tile = screen.findByName<QAbstractButton>(QStringLiteral("export_option_password")))
                tile->click();
            if (auto* field = screen.findByName<QLineEdit>(QStringLiteral("export_password_field")))
                field->setFocus(Qt::TabFocusReason);
        });
        return list;
    }

private slots:
    void initTestCase()
    {
        TestAppStorage::useFreshMemory();
        // Fixes the platform, so that what the screens show does not depend on the machine running
        // the test. The override is global, which is why cleanupTestCase() lifts it.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("linux"));
    }
    void cleanupTestCase() { PlatformUtils::setOperatingSystemForTesting(std::nullopt); }

    // Crosses 5 screens, 2 languages, 2 sizes and 2 themes into 40 rows, with names such as
    // "settings, en, 440, dark". No opener runs here.
    void looks_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        for (const auto& entry : screens()) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
                for (const QSize size : {QSize(440, 760), QSize(960, 680)}) {
                    for (const bool dark : {false, true}) {
                        const QString row = QStringLiteral("%1, %2, %3, %4")
                                                .arg(entry.first, language)
                                                .arg(size.width())
                                                .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                        QTest::newRow(qPrintable(row)) << entry.first << language << size << dark;
                    }
                }
            }
        }
    }
    void looks()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        // The palette belongs to the whole application, so the old one is kept to be put back for
        // the next row.
        const QPalette appPalette = QApplication::palette();
        QApplication::setPalette(AppColors::themePalette(dark, appPalette));
        // Findings are collected instead of checked on the spot, because a failing QVERIFY2
        // returns at once and would skip the closing and restoring below.
        QStringList faults;
        QStringList cut;
        {
            ScreenTestFixture fixture(size, language);
            fixture.host()->activateWindow();
            // Qt reports a focus widget only while a window of the application is active, and the
            // frame check further down asks for it.
            QVERIFY(QTest::qWaitForWindowActive(fixture.host()));
            // Qt sets this attribute when focus is moved by key; no key is pressed here, so it is
            // set by hand, before the screen opens.
            fixture.host()->setAttribute(Qt::WA_KeyboardFocusChange);
            for (const auto& [name, open] : screens()) {
                if (name == screen)
                    open(fixture);
            }
            // Several turns, since handling one event can post others, such as layout and deferred
            // opening.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QString shot = screen + QLatin1Char('_') + language + QLatin1Char('_') + QString::number(size.width())
                           + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            // The comma pair goes first: "sign-in, phone focused_en_440_dark" becomes
            // "sign-in_phone_focused_en_440_dark", while replacing spaces first would leave the
            // comma in the name.
            shot.replace(QStringLiteral(", "), QStringLiteral("_")).replace(QLatin1Char(' '), QLatin1Char('_'));
            fixture.screenshot(QStringLiteral("keyboard_looks_") + shot);
            faults = fixture.textFaults();
            // A tile's title is cut only when two lines do not hold it...
            for (ListTile* tile : fixture.host()->findChildren<ListTile*>()) {
                // The label's text is read as laid out: a newline means it wrapped, a trailing
                // ellipsis that it was cut. With a size hint of 260, a wrapped title in a row 300
                // wide is reported, and one in a row 240 wide is not.
                ElidedLinesLabel* title = tile->titleLabel();
                // ...and wraps only when its row is too short for one line.
                if (tile->isVisible() && title->text().contains(QLatin1Char('\n'))
                    && tile->titleRow()->geometry().width() >= title->sizeHint().width())
                    cut << tile->title() + QStringLiteral(" wraps in a row that holds it");
                // An ellipsis without a newline means the title was cut on its first line; one cut
                // at the end of its second line passes.
                if (tile->isVisible() && title->text().endsWith(QChar(0x2026)) && !title->text().contains(QLatin1Char('\n')))
                    cut << tile->title();
            }
            // A field drawn as a frame round its editor: the frame is the one focus mark, and
            // the editor has no fill of its own.
            if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
                // Walks up through all ancestors, as the frame need not be the editor's direct
                // parent. An editor without a FormFieldBox above it is left unchecked.
                bool framed = false;
                for (QWidget* up = edit->parentWidget(); up; up = up->parentWidget())
                    framed = framed || qobject_cast<FormFieldBox*>(up);
                auto* ring = fixture.host()->findChild<FocusRing*>();
                if (framed && ring && ring->target() == edit)
                    faults << QStringLiteral("a second ring on ") + edit->objectName();
                // Base is the colour a line edit fills itself with, so alpha 0 lets the frame's
                // fill show through.
                if (framed && edit->palette().color(QPalette::Base).alpha() != 0)
                    faults << QStringLiteral("a fill of its own on ") + edit->objectName();
            }
            // Layers are closed and their events handled while the fixture still exists; the block
            // then destroys it before the tasks are cleared.
            fixture.host()->closeAll();
            QCoreApplication::processEvents();
        }
        _open.clear();
        QApplication::setPalette(appPalette);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
};

// QTEST_MAIN supplies the application and runs the private slots. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(KeyboardLooksTest)
#include "keyboard_looks_test.moc"
