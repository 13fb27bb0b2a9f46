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
#include "widgets/overlay_file_dialogs.h"
#include "widgets/question_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

class IdleUnlockOperations : public VaultUnlockOperations
{
public:
    QCoro::Task<bool> unlockVaultWithPassword(QString) override { co_return false; }
    QCoro::Task<bool> tryUnlockVaultWithBiometrics() override { co_return false; }
    QCoro::Task<void> resetVaultPasswordWithRecoveryKey(QString, QString) override { co_return; }
};

class IdleFeedbackOperations : public FeedbackOperations
{
public:
    QString initialContact() const override { return {}; }
    QCoro::Task<void> submitFeedback(QString, QString, QString, QString) override { co_return; }
};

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
    co_await std::move(task);
}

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
    FakeQuickFillOperations _quickFill;
    FakeRescuePromptOperations _rescue;
    std::vector<QCoro::Task<void>> _open;

    using Opener = std::function<void(OverlayHost*)>;

    QList<QPair<QString, Opener>> dialogs()
    {
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("alice@example.com"))
                                      .issuer(QStringLiteral("GitHub"))
                                      .secret(QStringLiteral("JBSWY3DPEHPK3PXP"))
                                      .password(QStringLiteral("pw"));
        QList<QPair<QString, Opener>> list;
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
            _open.push_back(keep(FolderManagementDialog::show(
                h, counts, [](QString, QString) -> QCoro::Task<bool> { co_return true; }, std::nullopt)));
        });
        add("rename folder", [this](OverlayHost* h) {
            _open.push_back(keep(RenameFolderDialog::show(h, {QStringLiteral("Work")}, QStringLiteral("Work"))));
        });
        add("feedback", [this](OverlayHost* h) { _open.push_back(keep(FeedbackDialog::show(h, &_feedback, ClipboardGuardService::instance()))); });
        add("review", [this](OverlayHost* h) { _open.push_back(keep(HighlightReviewDialog::show(h, GrowthNudgeService::instance(), ClipboardGuardService::instance(), &_feedback, 12))); });
        add("quick fill", [this, record](OverlayHost* h) {
            _quickFill.records = {record};
            _open.push_back(keep(DesktopQuickFillDialog::show(h, &_quickFill, AppLockState::instance())));
        });
        add("privacy policy", [this](OverlayHost* h) { _open.push_back(keep(PrivacyContentDialog::show(h))); });
        add("user agreement", [this](OverlayHost* h) { _open.push_back(keep(UserAgreementDialog::show(h))); });
        add("vault unlock", [this](OverlayHost* h) { _open.push_back(keep(VaultRecoveryDialog::show(h, &_unlock, false))); });
        add("vault recovery", [this](OverlayHost* h) { _open.push_back(keep(VaultRecoveryDialog::show(h, &_unlock, true))); });
        add("camera rationale", [this](OverlayHost* h) { _open.push_back(keep(CameraPermissionRationaleDialog::show(h))); });
        add("camera denied", [this](OverlayHost* h) { _open.push_back(keep(CameraPermissionDeniedDialog::show(h))); });
        add("passkey guide", [this](OverlayHost* h) { _open.push_back(keep(PasskeyQrGuideDialog::show(h))); });
        add("rescue prompt", [this](OverlayHost* h) { _open.push_back(keep(RescueBackupPromptDialog::show(h, &_rescue))); });
        add("import password", [this](OverlayHost* h) { _open.push_back(keep(ImportPasswordDialog::show(h))); });
        add("export password", [this](OverlayHost* h) { _open.push_back(keep(ExportPasswordDialog::show(h))); });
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
        QList<QWidget*> takers;
        for (QWidget* w : layer->findChildren<QWidget*>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(layer))
                takers << w;
        }
        QList<QWidget*> stops;
        for (QWidget* w : std::as_const(takers)) {
            // A group of exclusive choices is one stop, at its checked choice; the arrows move
            // inside it, as in any radio group.
            if (auto* choice = qobject_cast<QAbstractButton*>(w);
                choice && choice->isCheckable() && !choice->isChecked()
                && (choice->autoExclusive() || (choice->group() && choice->group()->exclusive())))
                continue;
            // A field with a button inside (a password's eye) and a control reached by Tab alone
            // are stops all the same.
            const bool control = qobject_cast<QLineEdit*>(w) || w->focusPolicy() == Qt::TabFocus;
            if (control || std::none_of(takers.cbegin(), takers.cend(), [w](QWidget* o) { return o != w && w->isAncestorOf(o); }))
                stops << w;
        }
        return stops;
    }

    static QWidget* stopHolding(const QList<QWidget*>& stops, QWidget* focus)
    {
        // A stop itself before the stop around it (a field round its eye).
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
        QList<QWidget*> reached;
        for (int i = 0; i < stops.size(); ++i) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : const_cast<OverlayLayer*>(layer), Qt::Key_Tab, mods);
            QWidget* now = QApplication::focusWidget();
            if (!now || !layer->isAncestorOf(now)) {
                faults << QStringLiteral("Tab from %1 left the overlay for %2").arg(describe(from), describe(now));
                break;
            }
            reached << stopHolding(stops, now);
        }
        return reached;
    }

private slots:
    void initTestCase() { TestAppStorage::useFreshMemory(); }

    // Every stop of every dialog, in both themes, shows, is enabled and draws a focus mark.
    void focusMarks_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("dark");
        for (const auto& entry : dialogs()) {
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
        const QPalette appPalette = QApplication::palette();
        // Dialogs take the application's palette, as the root view gives it.
        QApplication::setPalette(AppColors::themePalette(dark, appPalette));
        QStringList faults;
        {
            ScreenTestFixture screen(QSize(960, 680));
            screen.host()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(screen.host()));
            for (const auto& [name, opener] : dialogs()) {
                if (name == dialog)
                    opener(screen.host());
            }
            OverlayLayer* layer = screen.host()->topLayer();
            QVERIFY(layer);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            FocusWalk walk(layer);
            faults = walk.run();
            if (qEnvironmentVariableIsSet("QD_TAB_WALK_DEBUG"))
                qInfo().noquote() << faults.join(QStringLiteral(" | "));
            screen.host()->closeAll();
            QCoreApplication::processEvents();
        }
        QApplication::setPalette(appPalette);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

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
            if (!start || !layer->isAncestorOf(start)) {
                faults << name + QStringLiteral(": the focus is not inside on opening (") + describe(start) + u')';
                continue;
            }
            const QList<QWidget*> stops = stopsOf(layer);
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
            for (QWidget* stop : stops) {
                if (!forward.contains(stop))
                    found << QStringLiteral("Tab skips ") + describe(stop);
            }
            if (found.isEmpty() && QApplication::focusWidget() != start && stops.contains(start))
                found << QStringLiteral("Tab does not come back round to ") + describe(start);
            if (found.isEmpty()) {
                const QList<QWidget*> backward = walk(layer, stops, Qt::ShiftModifier, found);
                // Backwards the same stops in the reverse order: forward[i] comes after forward[i - 1].
                QList<QWidget*> expected;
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
};

QTEST_MAIN(OverlayTabWalkTest)
#include "overlay_tab_walk_test.moc"
