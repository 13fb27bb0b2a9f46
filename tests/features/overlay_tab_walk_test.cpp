/*
 * Opens the app's overlay dialogs in a test window and drives them with synthetic key presses,
 * checking where the focus lands, how it is drawn and what it scrolls. dialogs() is the shared
 * table of names and openers; some tests run through it in full, others pick one entry by name
 * through open(). An opener starts the dialog's coroutine, parks the task in a member and leaves a
 * layer on the host, which the test then inspects. The order matters throughout: activate the
 * window, open, let posted events run, and only then read the focus or press keys. The operations
 * classes at the top stand in for the app's services and finish without waiting.
 */
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/secure_random_index_source.h"
#include "features/account/logout_confirm_dialog.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/editor/custom_field_edit_dialog.h"
#include "features/editor/folder_select_dialog.h"
#include "features/editor/icon_picker_sheet.h"
#include "features/editor/note_edit_dialog.h"
#include "features/editor/password_generator_sheet.h"
#include "features/editor/totp_advanced_config_dialog.h"
#include "features/editor/totp_edit_screen.h"
#include "features/folders/folder_management_dialog.h"
#include "features/folders/rename_folder_dialog.h"
#include "features/growth/feedback_dialog.h"
#include "features/growth/feedback_operations.h"
#include "features/growth/growth_nudge_service.h"
#include "features/growth/highlight_review_dialog.h"
#include "features/home/home_quick_action_sheet.h"
#include "features/home/locked_logout_confirm_dialog.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/legal/user_agreement_dialog.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/migration/migration_guide_dialog.h"
#include "features/migration/migration_operations.h"
#include "features/migration/third_party_migration_sheet.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/records/delete_record_dialog.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "features/scanner/camera_permission_denied_dialog.h"
#include "features/scanner/camera_permission_rationale_dialog.h"
#include "features/scanner/passkey_qr_guide_dialog.h"
#include "widgets/choice_dialog.h"
#include "widgets/file_reading_dialog.h"
#include "features/vault/vault_health_dialog.h"
#include "features/vault/vault_health_operations.h"
#include "features/vault/vault_recovery_dialog.h"
#include "features/vault/vault_unlock_operations.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_quick_fill_operations.h"
#include "support/fake_rescue_prompt_operations.h"
#include "support/focus_walk.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "support/test_record_builder.h"
#include "widgets/app_colors.h"
#include "widgets/choice_list_row.h"
#include "widgets/overlay_file_dialogs.h"
#include "widgets/question_dialog.h"
#include "widgets/scroll_keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Answers both unlock attempts with false and finishes the reset without doing anything. None of
// these coroutines suspends, so a dialog given this object has no unlock work left pending while
// its focus is being walked.
class IdleUnlockOperations : public VaultUnlockOperations
{
public:
    QCoro::Task<bool> unlockVaultWithPassword(QString) override { co_return false; }
    QCoro::Task<bool> tryUnlockVaultWithBiometrics() override { co_return false; }
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString, QString) override { co_return; }
};

// Gives an empty contact to start from and accepts whatever is submitted by finishing at once.
// Both the feedback and the review dialogs are handed the same instance.
class IdleFeedbackOperations : public FeedbackOperations
{
public:
    QString initialContact() const override { return {}; }
    QCoro::Task<void> submitFeedback(QString, QString, QString, QString) override { co_return; }
};

// A report with a line per check, at once (the dialog shows its buttons only with one).
class ReadyHealthOperations : public VaultHealthOperations
{
public:
    QCoro::Task<VaultHealthReport> examine(bool, bool, QList<TotpRecord>) override
    {
        VaultHealthReport report;
        report.recordCount = 3;
        report.score = 90;
        // Seven lines, labelled "Check 1" to "Check 7" since the label takes i + 1; the last value
        // of each is true. Nothing is awaited before co_return, so the report is complete as soon
        // as examine() has been called.
        for (int i = 0; i < 7; ++i)
            report.items.append(
                {QStringLiteral("Check %1").arg(i + 1), QStringLiteral("Nothing to worry about."), true});
        co_return report;
    }
    QCoro::Task<VaultSelfHealOutcome> selfHeal(QList<TotpRecord>) override { co_return VaultSelfHealOutcome::healed; }
};

// Reports no existing records, an import count of 0 and no scanned code. fileDialogs() ignores the
// parent it is given and returns a reference to the member, so this object has to outlive whatever
// keeps that reference.
class IdleMigrationOperations : public MigrationOperations
{
public:
    FakeFileDialogs dialogs;
    QList<TotpRecord> existingRecords() const override { return {}; }
    QCoro::Task<int> importBackupRecords(QList<TotpRecord>, bool) override { co_return 0; }
    FileDialogs& fileDialogs(QWidget*) override { return dialogs; }
    QCoro::Task<std::optional<QString>> scanQrCode(QWidget*) override { co_return std::nullopt; }
};

// Keeps an opened dialog's task alive until the test ends.
template <typename T>
QCoro::Task<void> keep(QCoro::Task<T> task)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame for as long as the
    // returned task does. Awaiting it and dropping the result turns a Task<T> of whatever T into a
    // Task<void>, which lets dialogs with different answers share the one vector _open.
    co_await std::move(task);
}

// Names a widget for fault messages: its object name, else its class name when the object name is
// empty. Null is accepted and gives "nothing", because QApplication::focusWidget() returns null
// when no widget has the focus.
QString describe(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    return name;
}

} // namespace

// Every dialog, sheet and prompt of the app, opened in turn: Tab from the control that has
// the focus reaches each control that takes Tab once and comes back round, Shift+Tab walks
// the same stops backwards, and the focus never leaves the overlay.
class OverlayTabWalkTest : public QObject
{
    Q_OBJECT

    IdleUnlockOperations _unlock;
    IdleFeedbackOperations _feedback;
    IdleMigrationOperations _migration;
    ReadyHealthOperations _health;
    FakeQuickFillOperations _quickFill;
    FakeRescuePromptOperations _rescue;
    // Declared after the fakes on purpose of lifetime: members are destroyed in reverse order, so
    // the tasks go before the operations objects whose addresses were handed to their dialogs.
    // Keep new fakes above this line. Entries are added by the openers and are not removed between
    // tests.
    std::vector<QCoro::Task<void>> _open;
    std::vector<std::unique_ptr<FileReadingDialog::Reading>> _readings;

    using Opener = std::function<void(OverlayHost*)>;

    // Builds the table afresh on each call; nothing opens until an opener is called with a host.
    // The names are keys as well as labels: open(), focusMarks() and the _data methods match them
    // literally, so renaming "export password" here means renaming it in
    // exclusiveChoicesByKeys_data() too. Keep them unique, since the lookups do not stop at the
    // first match and would open both.
    QList<QPair<QString, Opener>> dialogs()
    {
        // Sample record for the dialogs that need one. The lambdas capture it by value, because
        // they run after this method has returned.
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("alice@example.com"))
                                      .issuer(QStringLiteral("GitHub"))
                                      .secret(QStringLiteral("JBFHX9CSUMMI2IFV"))
                                      .password(QStringLiteral("pw"));
        QList<QPair<QString, Opener>> list;
        // Captures the local list by reference, which holds only because add is used inside this
        // method and not stored. The openers themselves must capture just this and copies.
        const auto add = [&list](const char* name, Opener opener) { list.append({QString::fromLatin1(name), opener}); };
        add("edit screen (add)", [this](OverlayHost* h) { _open.push_back(keep(TotpEditScreen::show(h, ClipboardGuardService::instance(), SecureRandomIndexSource::instance(), {QStringLiteral("Work")}))); });
        add("edit screen (edit)", [this, record](OverlayHost* h) { _open.push_back(keep(TotpEditScreen::show(h, ClipboardGuardService::instance(), SecureRandomIndexSource::instance(), {}, record))); });
        add("note editor", [this](OverlayHost* h) { _open.push_back(keep(NoteEditDialog::show(h, QStringLiteral("a note")))); });
        add("custom field (new)", [this](OverlayHost* h) { _open.push_back(keep(CustomFieldEditDialog::show(h, std::nullopt))); });
        add("advanced settings", [this](OverlayHost* h) { _open.push_back(keep(TotpAdvancedConfigDialog::show(h, TotpAdvancedConfig{}))); });
        add("folder select", [this](OverlayHost* h) {
            _open.push_back(keep(FolderSelectDialog::show(h, {QStringLiteral("Work"), QStringLiteral("Home")})));
        });
        add("question", [this](OverlayHost* h) {
            Question question;
            question.look = Question::Look::Badge;
            question.overWindow = true;
            question.title = Question::fixed(QStringLiteral("Discard unsaved changes?"));
            question.message = Question::fixed(QStringLiteral("You have unsaved changes."));
            question.answers = {
                {Question::fixed(QStringLiteral("Discard Changes")), {}, AppButton::Variant::Outlined, false},
                {Question::fixed(QStringLiteral("Keep Editing")), {}, AppButton::Variant::Primary, true}};
            _open.push_back(keep(QuestionDialog::ask(h, question)));
        });
        add("password generator", [this](OverlayHost* h) { _open.push_back(keep(PasswordGeneratorSheet::show(h, ClipboardGuardService::instance(), SecureRandomIndexSource::instance(), true))); });
        add("icon picker", [this](OverlayHost* h) { _open.push_back(keep(IconPickerSheet::show(h, std::nullopt))); });
        add("quick actions", [this](OverlayHost* h) { _open.push_back(keep(HomeQuickActionSheet::show(h))); });
        add("locked logout", [this](OverlayHost* h) { _open.push_back(keep(LockedLogoutConfirmDialog::show(h))); });
        add("logout", [this](OverlayHost* h) {
            _open.push_back(keep(LogoutConfirmDialog::show(h, QStringLiteral("+86 138 0000 0000"))));
        });
        add("record menu", [this, record](OverlayHost* h) {
            _open.push_back(keep(TotpActionMenuSheet::show(h, ClipboardGuardService::instance(), record, {})));
        });
        add("delete record", [this, record](OverlayHost* h) {
            _open.push_back(keep(DeleteRecordDialog::show(h, record, DeleteRecordDialog::Kind::Home)));
        });
        add("fullscreen code", [this, record](OverlayHost* h) {
            _open.push_back(keep(TotpFullscreenDialog::show(h, ClipboardGuardService::instance(), record)));
        });
        add("folder manager", [this](OverlayHost* h) {
            QHash<QString, int> counts{{QStringLiteral("Work"), 2}, {QStringLiteral("Home"), 1}};
            // The callback captures nothing and answers true at once, so it does not depend on the
            // lambda object staying alive while its coroutine runs.
            _open.push_back(keep(FolderManagementDialog::show(
                h, counts, [](QString, QString) -> QCoro::Task<bool> { co_return true; }, std::nullopt)));
        });
        add("rename folder", [this](OverlayHost* h) {
            _open.push_back(keep(RenameFolderDialog::show(h, {QStringLiteral("Work")}, QStringLiteral("Work"))));
        });
        add("feedback", [this](OverlayHost* h) { _open.push_back(keep(FeedbackDialog::show(h, &_feedback, ClipboardGuardService::instance()))); });
        add("review", [this](OverlayHost* h) { _open.push_back(keep(HighlightReviewDialog::show(h, GrowthNudgeService::instance(), ClipboardGuardService::instance(), &_feedback, 12))); });
        add("quick fill", [this, record](OverlayHost* h) {
            // Filled before show() is called, so the record is already there when the dialog first
            // asks its operations object for records.
            _quickFill.records = {record};
            _open.push_back(keep(DesktopQuickFillDialog::show(h, &_quickFill, AppLockState::instance())));
        });
        add("privacy policy", [this](OverlayHost* h) { _open.push_back(keep(PrivacyContentDialog::show(h))); });
        add("user agreement", [this](OverlayHost* h) { _open.push_back(keep(UserAgreementDialog::show(h))); });
        add("vault health", [this, record](OverlayHost* h) {
            _open.push_back(keep(VaultHealthDialog::show(h, &_health, false, {record})));
        });
        add("vault unlock", [this](OverlayHost* h) { _open.push_back(keep(VaultRecoveryDialog::show(h, &_unlock, false))); });
        add("vault recovery", [this](OverlayHost* h) { _open.push_back(keep(VaultRecoveryDialog::show(h, &_unlock, true))); });
        add("camera rationale", [this](OverlayHost* h) { _open.push_back(keep(CameraPermissionRationaleDialog::show(h))); });
        add("camera denied", [this](OverlayHost* h) { _open.push_back(keep(CameraPermissionDeniedDialog::show(h))); });
        add("passkey guide", [this](OverlayHost* h) { _open.push_back(keep(PasskeyQrGuideDialog::show(h))); });
        add("rescue prompt", [this](OverlayHost* h) { _open.push_back(keep(RescueBackupPromptDialog::show(h, &_rescue))); });
        add("import password", [this](OverlayHost* h) { _open.push_back(keep(ImportPasswordDialog::show(h))); });
        add("export password", [this](OverlayHost* h) { _open.push_back(keep(ExportPasswordDialog::show(h))); });
        add("file reading", [this](OverlayHost* h) {
            // open() hands back a Reading instead of a task, so it cannot go into _open. Storing
            // it in its own vector keeps it beyond the end of this lambda.
            _readings.push_back(
                std::make_unique<FileReadingDialog::Reading>(FileReadingDialog::open(h, QStringLiteral("accounts.2fas"))));
        });
        add("device-bound import", [this](OverlayHost* h) {
            _open.push_back(keep(DeviceBoundImportConfirmDialog::show(h, QStringLiteral("totp_device_secure_1.txt"), 3)));
        });
        add("migration sheet", [this](OverlayHost* h) { _open.push_back(keep(ThirdPartyMigrationSheet::show(h, &_migration))); });
        add("migration guide", [this](OverlayHost* h) { _open.push_back(keep(MigrationGuideDialog::show(h))); });
        add("import preview", [this, record](OverlayHost* h) {
            _open.push_back(keep(BatchImportPreviewSheet::show(h, {}, {record}, QStringLiteral("Bitwarden"))));
        });
        add("file picker", [this](OverlayHost* h) {
            auto dialogs = std::make_shared<OverlayFileDialogs>(h);
            _open.push_back(keep(dialogs->pickFile(QStringLiteral("Import"))));
        });
        add("save dialog", [this](OverlayHost* h) {
            auto dialogs = std::make_shared<OverlayFileDialogs>(h);
            _open.push_back(keep(dialogs->chooseSavePath(QStringLiteral("Export"), QStringLiteral("backup.json"))));
        });
        return list;
    }

    // The controls Tab should stop at: every one inside the layer that takes Tab focus and
    // shows; one that holds other such controls is their frame, not a stop of its own.
    static QList<QWidget*> stopsOf(const OverlayLayer* layer)
    {
        // First pass: gather the candidates. The policy is tested by bit because Qt::StrongFocus
        // and Qt::WheelFocus include Qt::TabFocus. A widget with a focus proxy passes its focus
        // on, so counting it would count the proxy twice. isVisibleTo(layer) asks about visibility
        // relative to the layer, which leaves out pages and sections hidden inside it.
        QList<QWidget*> takers;
        for (QWidget* w : layer->findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(layer))
                takers << w;
        }
        // Second pass: it needs the full candidate list, since whether a widget is a frame depends
        // on what it contains. Unchecked choices are skipped as stops but stay in takers, so a
        // scroll area holding just a radio group still counts as a frame. A group with nothing
        // checked yields no stop at all.
        QList<QWidget*> stops;
        for (QWidget* w : std::as_const(takers)) {
            // A group of exclusive choices is one stop, at its checked choice; the arrows move
            // inside it, as in any radio group.
            if (auto* choice = qobject_cast<QAbstractButton*>(w);
                choice && choice->isCheckable() && !choice->isChecked()
                && (choice->autoExclusive() || (choice->group() && choice->group()->exclusive())))
                continue;
            // A field with a button inside (a password's eye), a control reached by Tab alone and
            // a long text made a stop with its controls are stops all the same; a scrolling body
            // reached by Tab while it overflows is not, when controls inside it take Tab.
            const bool control = qobject_cast<QLineEdit*>(w) || ScrollKeys::isStopWithControls(w)
                || (w->focusPolicy() == Qt::TabFocus && !ScrollKeys::isStop(w));
            // isAncestorOf() is true for the widget itself, hence o != w; without it none_of would
            // fail for each candidate and only the control cases would remain. Example: a
            // strong-focus scroll area with two push buttons gives two stops, the buttons; the
            // same area with no focusable child gives one, itself. A line edit with a focusable
            // eye button gives two.
            if (control || std::none_of(takers.cbegin(), takers.cend(), [w](QWidget* o) { return o != w && w->isAncestorOf(o); }))
                stops << w;
        }
        return stops;
    }

    // Maps the widget that really has the focus to the stop it belongs to, so focus on an inner
    // part counts for the control around it. When no listed stop holds it, the widget itself is
    // returned; it then takes up a place in the walk's result and shows as a skipped stop in the
    // caller.
    static QWidget* stopHolding(const QList<QWidget*>& stops, QWidget* focus)
    {
        // A stop itself before the stop around it (a long text before its link, a field round
        // its eye).
        if (stops.contains(focus))
            return focus;
        for (QWidget* stop : stops) {
            if (stop == focus || (focus && stop->isAncestorOf(focus)))
                return stop;
        }
        return focus;
    }

    // Presses `key` once per stop and answers the stops reached, in order; a fault ends the walk.
    static QList<QWidget*> walk(const OverlayLayer* layer, const QList<QWidget*>& stops, Qt::KeyboardModifiers mods,
                                QStringList& faults)
    {
        // The number of presses equals the number of stops. That makes the count itself a check:
        // with three stops, three presses can reach them all only if each is reached exactly once,
        // so a repeat or an unexpected extra control always leaves some stop missing.
        QList<QWidget*> reached;
        for (int i = 0; i < stops.size(); ++i) {
            QWidget* from = QApplication::focusWidget();
            // Keys go to the focused widget as a real key press would, or to the layer when
            // nothing has the focus. Shift+Tab is sent as Key_Tab with the Shift modifier, which
            // QWidget treats as moving backwards. The const_cast is there because keyClick() takes
            // a non-const widget.
            QTest::keyClick(from ? from : const_cast<OverlayLayer*>(layer), Qt::Key_Tab, mods);
            QWidget* now = QApplication::focusWidget();
            // The result may be shorter than the list of stops when this breaks out. Callers have
            // to look at faults before relying on the order or length of what comes back.
            if (!now || !layer->isAncestorOf(now)) {
                faults << QStringLiteral("Tab from %1 left the overlay for %2").arg(describe(from), describe(now));
                break;
            }
            reached << stopHolding(stops, now);
        }
        return reached;
    }

    // Opens the dialog of that name in `screen`, active, and answers its layer.
    OverlayLayer* open(ScreenTestFixture& screen, const QString& dialog)
    {
        screen.host()->activateWindow();
        // QApplication::focusWidget() reports a widget only for the active window, so the focus
        // checks depend on this wait. It warns instead of using QVERIFY, which returns without a
        // value and so cannot be used in a method that returns a pointer.
        if (!QTest::qWaitForWindowActive(screen.host()))
            qWarning("the window did not become active");
        for (const auto& [name, opener] : dialogs()) {
            if (name == dialog)
                opener(screen.host());
        }
        // Several rounds, because handling one posted event can post another, such as a layout
        // request followed by a focus change. Geometry and focus are read by the callers straight
        // after this.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return screen.host()->topLayer();
    }

    // Looked up anew at each use; the tests must not hold on to the result across a key press,
    // since that press may move the focus.
    static QWidget* focus() { return QApplication::focusWidget(); }

    // The text area of a layer that scrolls, the largest one; none when everything fits.
    static QScrollArea* longBody(const OverlayLayer* layer)
    {
        // Only areas that are shown and whose vertical bar has a range count, so null means there
        // is nothing to scroll. Size is compared by width times height: 400x300 (120000) beats
        // 200x500 (100000). On a tie the area found first stays.
        QScrollArea* found = nullptr;
        for (QScrollArea* area : layer->findChildren<QScrollArea*>()) {
            if (area->isVisible() && area->verticalScrollBar()->maximum() > 0
                && (!found || area->width() * area->height() > found->width() * found->height()))
                found = area;
        }
        return found;
    }

    // Controls that use the scroll keys themselves (a text's cursor, a list's rows).
    static bool usesScrollKeys(const QWidget* widget)
    {
        // These widgets act on Page Up, Page Down, Home or End for their own content, so a body
        // that stays put while one of them has the focus is not a fault. A null widget gives
        // false, as qobject_cast passes null through.
        return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
            || qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
            || qobject_cast<const QAbstractItemView*>(widget);
    }

private slots:
    // Qt Test runs this slot once, ahead of the test slots and their _data methods, so the storage
    // is switched before a dialog is opened. Slots in this section are run as tests, while the
    // helpers above it are not; that is how the static walk() with four parameters and the test
    // walk() can share a name.
    void initTestCase() { TestAppStorage::useFreshMemory(); }

    // Every stop of every dialog, in both themes, shows, is enabled and draws a focus mark.
    void focusMarks_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("dark");
        for (const auto& entry : dialogs()) {
            // Two rows for each dialog, so one theme can fail without hiding the other. The entry
            // "logout" becomes "logout, light" and "logout, dark", and both carry plain "logout"
            // in the dialog column for the lookup in focusMarks().
            for (const bool dark : {false, true}) {
                const QString row = entry.first + (dark ? QStringLiteral(", dark") : QStringLiteral(", light"));
                QTest::newRow(qPrintable(row)) << entry.first << dark;
            }
        }
    }
    void focusMarks()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, dark);
        // Kept as the base for the themed palette and for putting back at the end. The palette is
        // application-wide, so whatever is set here is seen by later rows and tests until it is
        // replaced.
        const QPalette appPalette = QApplication::palette();
        // Dialogs take the application's palette, as the root view gives it.
        QApplication::setPalette(AppColors::themePalette(dark, appPalette));
        QStringList faults;
        {
            // The inner scope destroys the window before the palette is put back, so the dialog
            // under test does not live through a palette change.
            ScreenTestFixture screen(QSize(960, 680));
            screen.host()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(screen.host()));
            for (const auto& [name, opener] : dialogs()) {
                if (name == dialog)
                    opener(screen.host());
            }
            // The layer can be asked for right after the opener because a QCoro task starts
            // eagerly: show() runs up to its first suspension before the opener returns. The
            // events processed below only let the layout and focus settle.
            OverlayLayer* layer = screen.host()->topLayer();
            QVERIFY(layer);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            FocusWalk walk(layer);
            faults = walk.run();
            // With this environment variable set, the faults are printed for each row on a single
            // line; in walk() the same variable prints the order in which the stops were reached.
            if (qEnvironmentVariableIsSet("QD_TAB_WALK_DEBUG"))
                qInfo().noquote() << faults.join(QStringLiteral(" | "));
            screen.host()->closeAll();
            QCoreApplication::processEvents();
        }
        // Done before the final check, because a failing QVERIFY2 returns from the slot and the
        // next row takes the current palette as its base.
        QApplication::setPalette(appPalette);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // One row for a wide window and one for a narrow, tall one. The dialogs are looped over inside
    // the test, not spread over rows, so faults are collected with the dialog's name and reported
    // together at the end.
    void walk_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("960x680") << QSize(960, 680);
        QTest::newRow("440x760") << QSize(440, 760);
    }
    void walk()
    {
        QFETCH(QSize, size);
        QStringList faults;
        for (const auto& [name, opener] : dialogs()) {
            // A new window for each dialog, destroyed at the end of the turn even on continue, so
            // the focus left by one dialog cannot become the starting point of the next.
            ScreenTestFixture screen(size);
            screen.host()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(screen.host()));
            opener(screen.host());
            OverlayLayer* layer = screen.host()->topLayer();
            if (!layer) {
                faults << name + QStringLiteral(": nothing opened");
                continue;
            }
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            QWidget* start = QApplication::focusWidget();
            // The walk begins from the focus the dialog chose on opening. With the focus elsewhere
            // the presses would go to another part of the window, so the dialog is reported here
            // and not walked.
            if (!start || !layer->isAncestorOf(start)) {
                faults << name + QStringLiteral(": the focus is not inside on opening (") + describe(start) + u')';
                continue;
            }
            const QList<QWidget*> stops = stopsOf(layer);
            // With nothing to stop at there is no order to check. Leaving here also guarantees
            // that forward has at least one entry when forward.last() is read further down.
            if (stops.isEmpty()) {
                screen.host()->closeAll();
                continue;
            }
            QStringList found;
            const QList<QWidget*> forward = walk(layer, stops, Qt::NoModifier, found);
            if (qEnvironmentVariableIsSet("QD_TAB_WALK_DEBUG")) {
                QStringList names;
                for (QWidget* w : forward)
                    names << describe(w);
                qInfo().noquote() << name << names.join(QLatin1Char(' '));
            }
            // An early break in walk() leaves forward short, so stops after the break are listed
            // as skipped in addition to the fault that ended it.
            for (QWidget* stop : stops) {
                if (!forward.contains(stop))
                    found << QStringLiteral("Tab skips ") + describe(stop);
            }
            // Asked only when all stops were reached, since a skipped stop already explains a
            // wrong end point. A start that is not a listed stop is exempt: the focus may begin on
            // some other widget that the cycle has no reason to come back to.
            if (found.isEmpty() && QApplication::focusWidget() != start && stops.contains(start))
                found << QStringLiteral("Tab does not come back round to ") + describe(start);
            if (found.isEmpty()) {
                // Starts from where the forward walk ended, so the two walks are compared without
                // moving the focus in between. It runs only after a faultless forward walk,
                // because the expected order is derived from that one.
                const QList<QWidget*> backward = walk(layer, stops, Qt::ShiftModifier, found);
                // Backwards the same stops in the reverse order: forward[i] comes after forward[i - 1].
                QList<QWidget*> expected;
                // Starting on A with stops A, B, C, forward is B, C, A. The reverse walk also
                // starts on A, so it should give C, B, A: entries size - 2 down to 0, then the
                // last one. With a single stop i starts at -1, the loop does not run and just that
                // stop is expected; the index has to be signed for this.
                for (qsizetype i = forward.size() - 2; i >= 0; --i)
                    expected << forward[i];
                expected << forward.last();
                if (found.isEmpty() && backward != expected) {
                    QStringList names;
                    for (QWidget* w : backward)
                        names << describe(w);
                    found << QStringLiteral("Shift+Tab does not walk back the way Tab came: ") + names.join(u' ');
                }
            }
            for (const QString& fault : std::as_const(found))
                faults << name + QStringLiteral(": ") + fault;
            screen.host()->closeAll();
            QCoreApplication::processEvents();
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A legal document is read by keyboard: Tab and Down from the close button enter the text
    // (not the link at its very end), and from every stop Page Down, End, Page Up and Home
    // scroll it.
    void legalDocumentsReadByKeys_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("language");
        // Two documents in two languages make four rows. The text length differs by language, and
        // with it the scroll range the key checks depend on.
        for (const char* dialog : {"privacy policy", "user agreement"}) {
            for (const char* language : {"en", "zh"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(dialog), QLatin1String(language))))
                    << QString::fromLatin1(dialog) << QString::fromLatin1(language);
        }
    }
    void legalDocumentsReadByKeys()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, language);
        ScreenTestFixture screen(QSize(440, 760), language);
        OverlayLayer* layer = open(screen, dialog);
        QVERIFY(layer);
        auto* text = layer->findChild<QScrollArea*>(QStringLiteral("legal_scroll"));
        QVERIFY(text);
        QScrollBar* bar = text->verticalScrollBar();
        // The later checks need a range to move in: with a maximum of 0, Page Down could not raise
        // the value and Page Up could not lower it.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(FocusWalk::describe(focus()), QStringLiteral("legal_close"));
        // From the close button, Down only moves the focus into the text; the bar must still be at
        // 0, so the first lines are not scrolled past on entry. A second Down, sent further below
        // once the text has the focus, is the one that scrolls.
        QTest::keyClick(focus(), Qt::Key_Down);
        QCOMPARE(focus(), text);
        QCOMPARE(bar->value(), 0);
        QVERIFY2(FocusWalk::stopFaults(text).isEmpty(), qPrintable(FocusWalk::stopFaults(text).join(u'\n')));
        // Goes back to the close button so that Tab is tried from the same place as Down was.
        // Qt::TabFocusReason gives the widget the reason a real Tab press would give.
        layer->findChild<QWidget*>(QStringLiteral("legal_close"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus(), Qt::Key_Tab);
        QCOMPARE(focus(), text);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(focus(), Qt::Key_Down);
        QVERIFY(bar->value() > 0);
        // The order of keys sets up each check: Home brings the bar to 0 whatever the previous
        // stop left, Page Down must then raise it, End must reach the maximum and Page Up must
        // come back from it. Each key is sent to the current focus, which may have moved to the
        // text after the key before.
        for (QWidget* stop : layer->tabChain()) {
            const QString name = FocusWalk::describe(stop);
            stop->setFocus(Qt::TabFocusReason);
            QTest::keyClick(focus(), Qt::Key_Home);
            QVERIFY2(bar->value() == 0, qPrintable(name + QStringLiteral(": Home")));
            const int top = bar->value();
            QTest::keyClick(focus(), Qt::Key_PageDown);
            QVERIFY2(bar->value() > top, qPrintable(name + QStringLiteral(": Page Down")));
            QTest::keyClick(focus(), Qt::Key_End);
            QVERIFY2(bar->value() == bar->maximum(), qPrintable(name + QStringLiteral(": End")));
            QTest::keyClick(focus(), Qt::Key_PageUp);
            QVERIFY2(bar->value() < bar->maximum(), qPrintable(name + QStringLiteral(": Page Up")));
            // The focus stays where it shows: on the stop, or on the text it scrolled away from.
            QVERIFY2(focus() == stop || focus() == text, qPrintable(name + QStringLiteral(" lost the focus")));
        }
        screen.host()->closeAll();
    }

    // Every dialog whose body scrolls on a small window scrolls by Page Down and Page Up from
    // each of its stops that does not use those keys itself.
    void pageKeysScrollLongBodies()
    {
        QStringList faults;
        // Counts the dialogs that were really tested. Dialogs whose content fits are passed over,
        // so without the check at the end the test would pass with nothing scrolled at all, for
        // example after a change to the window size.
        int scrolled = 0;
        for (const auto& entry : dialogs()) {
            ScreenTestFixture screen(QSize(440, 520));
            OverlayLayer* layer = open(screen, entry.first);
            // A missing layer is passed over here like a body that fits; walk() is the test that
            // reports a dialog which opened nothing.
            QScrollArea* body = layer ? longBody(layer) : nullptr;
            if (!body) {
                screen.host()->closeAll();
                continue;
            }
            ++scrolled;
            QScrollBar* bar = body->verticalScrollBar();
            for (QWidget* stop : layer->tabChain()) {
                if (usesScrollKeys(stop))
                    continue;
                stop->setFocus(Qt::TabFocusReason);
                // Reset after the focus is set, so that any scrolling caused by the focus change
                // is not mistaken for the effect of Page Down.
                bar->setValue(0);
                QTest::keyClick(focus(), Qt::Key_PageDown);
                if (bar->value() == 0)
                    faults << entry.first + QStringLiteral(": Page Down from ") + FocusWalk::describe(stop);
                // Page Up is judged against where Page Down arrived: if that was 300, the value
                // must now be below 300. When Page Down did not move the bar, down is 0 and the
                // second check is left out, so a stop that does not scroll gives one fault and not
                // two.
                const int down = bar->value();
                if (focus())
                    QTest::keyClick(focus(), Qt::Key_PageUp);
                if (down > 0 && bar->value() >= down)
                    faults << entry.first + QStringLiteral(": Page Up from ") + FocusWalk::describe(stop);
            }
            screen.host()->closeAll();
            QCoreApplication::processEvents();
        }
        QVERIFY(scrolled > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every exclusive choice is reached by Tab at its chosen tile and changed by the arrows,
    // which carry the focus (and its mark) with the choice, as in any radio group.
    void exclusiveChoicesByKeys_data()
    {
        // The first tile must be the one checked when the dialog opens, and the second the one a
        // single Down or Right leads to; the test verifies the former before pressing a key. The
        // dialog column has to match a name in dialogs().
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("export backup settings") << "export password"
                                                << "export_option_device"
                                                << "export_option_password";
        QTest::newRow("import 2FA backup") << "import password"
                                           << "import_option_merge"
                                           << "import_option_overwrite";
        QTest::newRow("device-bound import") << "device-bound import"
                                             << "import_option_merge"
                                             << "import_option_overwrite";
    }
    void exclusiveChoicesByKeys()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, first);
        QFETCH(QString, second);
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            ScreenTestFixture screen(size);
            OverlayLayer* layer = open(screen, dialog);
            QVERIFY(layer);
            auto* one = layer->findChild<QAbstractButton*>(first);
            auto* two = layer->findChild<QAbstractButton*>(second);
            // Both the lookup and the opening state are verified here, since the steps that follow
            // dereference the two tiles and take the first as chosen.
            QVERIFY(one && two && one->isChecked() && !two->isChecked());
            // Tab reaches the group at its chosen tile.
            for (int i = 0; i < 20 && focus() != one; ++i)
                QTest::keyClick(focus(), Qt::Key_Tab);
            QCOMPARE(FocusWalk::describe(focus()), first);
            // Each turn goes to the second tile and back with the opposite key, Down then Up,
            // Right then Left. Ending on the first tile gives the next turn the same starting
            // state.
            for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Right}) {
                QTest::keyClick(focus(), key);
                QCOMPARE(FocusWalk::describe(focus()), second);
                QVERIFY(two->isChecked() && !one->isChecked());
                QVERIFY2(FocusWalk::stopFaults(two).isEmpty(), qPrintable(FocusWalk::stopFaults(two).join(u'\n')));
                QTest::keyClick(focus(), key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Left);
                QCOMPARE(FocusWalk::describe(focus()), first);
                QVERIFY(one->isChecked() && !two->isChecked());
            }
            // The group is one stop, at the chosen tile, both ways round.
            QTest::keyClick(focus(), Qt::Key_Down);
            // Collects the stops until the focus repeats or 20 presses are spent. Starting on the
            // second tile, a dialog with two more controls gives [two, x, y] and stops when the
            // focus is on two again. The first tile must not be in the list, as it is no longer
            // the chosen one.
            QList<QWidget*> cycle;
            for (int i = 0; i < 20 && !cycle.contains(focus()); ++i) {
                cycle << focus();
                QTest::keyClick(focus(), Qt::Key_Tab);
            }
            QCOMPARE(focus(), two);
            QVERIFY(!cycle.contains(one));
            // This press stands outside the loop because the focus is already on the second tile,
            // and the loop's condition would end it before a single key was sent. The limit of 20
            // keeps a focus that never returns from hanging the test.
            QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
            for (int i = 0; i < 20 && focus() != two; ++i)
                QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focus(), two);
            screen.host()->closeAll();
            QCoreApplication::processEvents();
        }
    }

    // The theme and language pickers open on the chosen row; the keyboard's ring is the accent
    // ring inside the row, clear of the chosen row's accent outline by a gap.
    void pickersOpenOnTheChosenRow()
    {
        ScreenTestFixture screen(QSize(440, 760));
        screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.host()));
        ChoicePicker picker;
        picker.objectName = QStringLiteral("theme_picker");
        picker.title = [] { return QStringLiteral("Select Theme"); };
        for (int value = 0; value < 3; ++value)
            picker.choices.append({value,
                                   QStringLiteral("choice_%1").arg(value),
                                   AppIcon::Palette,
                                   {},
                                   [value] { return QStringLiteral("Choice %1").arg(value); },
                                   {}});
        // The middle of the values 0, 1 and 2, so a picker that merely focused its first or last
        // row would not pass.
        picker.current = 1;
        _open.push_back(keep(ChoiceDialog::show(screen.host(), picker)));
        QCoreApplication::processEvents();
        QCOMPARE(FocusWalk::describe(focus()), QStringLiteral("choice_1"));
        auto* chosen = qobject_cast<ChoiceListRow*>(focus());
        QVERIFY(chosen && chosen->isCurrent());
        // Unlike the exclusive tiles in exclusiveChoicesByKeys(), the rows here are separate
        // stops: Tab is expected to land on another row without changing the choice. That supplies
        // an unchosen row for the comparison of rings below.
        QTest::keyClick(focus(), Qt::Key_Tab);
        auto* other = qobject_cast<ChoiceListRow*>(focus());
        QVERIFY(other && !other->isCurrent());
        const QColor accent = AppColors::of(other, AppColorRole::Accent);
        // Compares colours loosely, by the sum of the channel differences, to leave room for
        // blending at edges. For (0, 120, 255), the colour (20, 140, 245) is near at 20 + 20 + 10
        // = 50, while (60, 150, 250) is not at 60 + 30 + 5 = 95.
        const auto near = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 90;
        };
        // The samples are taken at the middle of the row's width, away from its corners: the ring
        // 4 pixels below the top edge, the gap at 2. The chosen row comes last so that it still
        // has the focus when its outline is sampled after the loop.
        for (ChoiceListRow* row : {other, chosen}) {
            row->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // The window's own picture: a ring laid over the row counts as much as its own.
            const QImage shot = screen.host()->grab().toImage();
            // The keyboard's accent ring, with a gap to the chosen row's own accent outline.
            const QColor ring = shot.pixelColor(row->mapTo(screen.host(), QPoint(row->width() / 2, 4)));
            const QColor gap = shot.pixelColor(row->mapTo(screen.host(), QPoint(row->width() / 2, 2)));
            QVERIFY2(near(ring, accent) && !near(gap, accent),
                     qPrintable(FocusWalk::describe(row) + QStringLiteral(": ") + ring.name() + QLatin1Char(' ')
                                + gap.name()));
        }
        // At the top edge itself the chosen row must show the accent colour. Together with the
        // loop this fixes the pattern from the edge inwards: accent at 0, something else at 2,
        // accent at 4. Changing the row's border or ring width means moving these offsets too.
        const QPoint outline = chosen->mapTo(screen.host(), QPoint(chosen->width() / 2, 0));
        QVERIFY(near(screen.host()->grab().toImage().pixelColor(outline), accent));
        screen.host()->closeAll();
    }
};

// Supplies main(), which creates the QApplication and runs the test slots. The .moc include that
// follows is needed because a Q_OBJECT class is defined in a .cpp file, and its generated code
// needs the full class definition above it.
QTEST_MAIN(OverlayTabWalkTest)
#include "overlay_tab_walk_test.moc"
