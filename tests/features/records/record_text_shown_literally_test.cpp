/*
 * Builds a record from the constants below, opens it in one view after another and searches what
 * each window shows for those constants. Texts are gathered from two sources, the painting of the
 * window and the widgets in it, because some views draw their text themselves. A failure names the
 * view and lists the texts that were found. Each test function gets its own window, and a test
 * that opens several layers waits for one to close before it opens the next.
 */
#include "core/services/app_lock/app_lock_state.h"
// Record and imported texts are data, never markup: one record whose every text holds markup,
// shown in every view that carries it, must show each text exactly as written.
#include "features/archive/archived_records_operations.h"
#include "features/archive/archived_records_screen.h"
#include "features/folders/folder_management_dialog.h"
#include "features/migration/batch_import_preview_sheet.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_fullscreen_dialog.h"
#include "features/records/totp_record_card.h"
#include "record_view_test_support.h"
#include "support/fake_quick_fill_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "widgets/painted_text_probe.h"

#include <QVBoxLayout>
#include <QTest>

namespace {
// Each constant holds at least one tag, so rendering changes it: the issuer would come out as
// "Bank", which no longer contains "<b>Bank</b>", and the search would fail.
const QString issuer = QStringLiteral("<b>Bank</b>");
const QString account = QStringLiteral("<i>me</i>@x.io");
const QString website = QStringLiteral("https://x.io/<u>a</u>");
const QString notes = QStringLiteral("<h1>Big</h1>note");
const QString folder = QStringLiteral("<em>Work</em>");
const QString fieldName = QStringLiteral("<b>PIN</b><br>");
const QString fieldValue = QStringLiteral("<a href=\"https://evil.example\">call</a>");
const QString passkeyUser = QStringLiteral("<s>pk</s>user");
const QString sourceName = QStringLiteral("<font color=red>Src</font>");

// The id can be changed so that two records can stand side by side in one window, as in
// recordViews().
TotpRecord markupRecord(qint64 id = 7, bool archived = false)
{
    TestRecordBuilder b(id, account);
    b.issuer(issuer).secret(QStringLiteral("JBFHX9CSUMMI2IFV")).website(website).notes(notes).folder(folder);
    b.customField(fieldName, fieldValue);
    b.passkey(QStringLiteral("c1"), QStringLiteral("x.io"));
    // The user name is set on the record's fields directly; first() needs the passkey that the
    // line above has added.
    b.f.passkeys.first().userName = passkeyUser;
    b.archived(archived);
    return b;
}

// Every text the window shows: labels and buttons as they render them (markup resolved), and
// the texts painted controls and delegates report while the window is drawn.
QStringList shownTexts(QWidget* root)
{
    QStringList texts;
    PaintedTextProbe::setListener([&texts](const PaintedTextProbe::Text& text) { texts.append(text.text); });
    // grab() draws the window before it returns, so the painted texts are in the list by the next
    // line.
    root->grab();
    // The listener refers to the local list, so it must be removed before this function returns; a
    // later paint would otherwise write to a list that is gone.
    PaintedTextProbe::setListener({});
    // findChildren() leaves out the root itself, so a text of the root's own counts only if it is
    // reported while painting.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Asks whether the widget would show along with the root, which skips hidden parts without
        // needing the root itself to be on screen.
        if (!widget->isVisibleTo(root))
            continue;
        const QString shown = TextChecker::shownText(widget);
        if (!shown.isEmpty())
            texts.append(shown);
    }
    return texts;
}

// Each expected text appears as written in some shown text.
void expectLiteral(QWidget* root, const QStringList& expected, const char* view)
{
    // Lets pending layout and show events finish before the window is read.
    QCoreApplication::processEvents();
    const QStringList texts = shownTexts(root);
    for (const QString& literal : expected) {
        // A view may set a text inside a longer one, so containing it is enough; the tags must
        // still be there character for character.
        const bool found = std::any_of(texts.cbegin(), texts.cend(),
                                       [&literal](const QString& text) { return text.contains(literal); });
        // A failure returns from this helper only. The calling test is marked as failed but goes
        // on to its next view.
        QVERIFY2(found, qPrintable(QStringLiteral("%1: \"%2\" not shown as written; shown: %3")
                                       .arg(QString::fromLatin1(view), literal, texts.join(QStringLiteral(" | ")))));
    }
}

// Serves as both interfaces in one object, so recordOperations() can return itself. The changing
// operations finish at once and do nothing, which leaves the list as the test has set it.
class FakeArchive : public ArchivedRecordsOperations, public RecordOperations
{
public:
    RecordOperations& recordOperations() override { return *this; }
    QList<TotpRecord> records;
    QList<TotpRecord> archivedRecords() const override { return records; }
    QCoro::Task<void> saveRecord(TotpRecord) override { co_return; }
    QCoro::Task<void> deleteRecord(qint64) override { co_return; }
    QCoro::Task<void> archiveRecord(qint64) override { co_return; }
    QCoro::Task<void> unarchiveRecord(qint64) override { co_return; }
    QCoro::Task<void> toggleFavoriteRecord(qint64) override { co_return; }
    QCoro::Task<bool> copySensitive(QString) override { co_return false; }
    std::optional<QString> errorMessage() const override { return std::nullopt; }
};
} // namespace

class RecordTextShownLiterallyTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> screen;

private slots:
    void init() { screen = std::make_unique<ScreenTestFixture>(QSize(1280, 900)); }
    // Qt Test calls this after a failed test function too, so layers left open by an early return
    // are closed while their host still exists.
    void cleanup()
    {
        screen->host()->closeAll();
        screen.reset();
    }

    void recordViews()
    {
        RecordViewHarness harness;
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        // The collapsed card is expected to show only issuer and account; website and notes are
        // looked for in the expanded one.
        auto* card =
            new TotpRecordCard(markupRecord(), &harness.ticker, harness.clipboard(), {}, {.isExpanded = false}, {});
        auto* expanded =
            new TotpRecordCard(markupRecord(8), &harness.ticker, harness.clipboard(), {}, {.isExpanded = true}, {});
        column->addWidget(card);
        column->addWidget(expanded);
        column->addStretch(1);
        screen->host()->setContent(page);
        // The search starts at the card and not at the page, so a text shown by the other card
        // cannot make this check pass.
        expectLiteral(card, {issuer, account}, "card");
        expectLiteral(expanded, {issuer, account, website, notes}, "expanded card");

        auto* panel = new TotpDetailPanel(markupRecord(), &harness.ticker, harness.clipboard(), {});
        screen->host()->setContent(panel);
        expectLiteral(panel, {issuer, folder, account, website, notes, fieldName, fieldValue, passkeyUser}, "panel");

        TotpActionMenuSheet::show(screen->host(), harness.clipboard(), markupRecord(), {});
        QTRY_VERIFY(screen->host()->hasLayers());
        expectLiteral(screen->host(), {issuer, account}, "action menu");
        screen->host()->closeAll();
        // The next wait for a layer must be met by the full screen dialog, not by a menu that is
        // still closing.
        QTRY_VERIFY(!screen->host()->hasLayers());

        TotpFullscreenDialog::show(screen->host(), harness.clipboard(), markupRecord());
        QTRY_VERIFY(screen->host()->hasLayers());
        expectLiteral(screen->host(), {issuer, account}, "fullscreen");
    }

    void palette()
    {
        FakeQuickFillOperations operations;
        operations.records = {markupRecord()};
        auto done = std::make_shared<bool>(false);
        markDone(DesktopQuickFillDialog::show(screen->host(), &operations, AppLockState::instance()), done);
        QTRY_VERIFY(screen->host()->hasLayers());
        expectLiteral(screen->host(), {issuer, account}, "palette");
        screen->host()->closeAll();
        // The dialog was given a pointer to the local operations, so the test waits for its task
        // to end before they go out of scope.
        QTRY_VERIFY(*done);
    }

    void archive()
    {
        auto* operations = new FakeArchive;
        // The list is filled before the screen is built, so the record is there whenever the
        // screen first asks for it.
        operations->records = {markupRecord(7, true)};
        auto* archive = new ArchivedRecordsScreen(operations);
        screen->host()->setContent(archive);
        expectLiteral(archive, {issuer, account}, "archive");
    }

    void importPreview()
    {
        TotpRecord imported = markupRecord(0);
        // This local hides the constant of the same name. An entry left out of an import carries a
        // text from the source as well, so its name is checked like the others.
        ImportNotes notes{ImportNote::leftOutEntry(2, QStringLiteral("<b>skipped</b>"), QStringLiteral("why"))};
        PendingTask<BatchImportConfig> preview(
            BatchImportPreviewSheet::show(screen->host(), {}, {imported}, sourceName, notes));
        QTRY_VERIFY(screen->host()->hasLayers());
        expectLiteral(screen->host(), {issuer, account, folder, sourceName, QStringLiteral("<b>skipped</b>")}, "preview");
    }

    void folderManager()
    {
        std::optional<std::optional<QString>> answer;
        auto task = FolderManagementDialog::show(screen->host(), {{folder, 1}, {QStringLiteral("<i>Home</i>"), 2}}, {},
                                                 folder);
        QTRY_VERIFY(screen->host()->hasLayers());
        expectLiteral(screen->host(), {folder, QStringLiteral("<i>Home</i>")}, "folder manager");
        // The task is waited for only after the dialog is closed; the other way round, the wait
        // would have nothing to end it.
        screen->host()->closeAll();
        QCoro::waitFor(std::move(task));
    }
};

QTEST_MAIN(RecordTextShownLiterallyTest)
#include "record_text_shown_literally_test.moc"
