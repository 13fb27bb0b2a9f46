/*
 * Drives the archived records page inside a real overlay host, with an in-memory fake standing in
 * for its operations. A test builds a Window with its records and works the page's buttons; the
 * fake answers after a short timer, drops the record and emits changed(), and the test then reads
 * the new title, toast or focus. Those answers come through the event loop, so they are awaited
 * with the QTRY macros, while what a click does at once is compared directly. The locale override
 * and the toast outlive a single window, so cleanup() resets both after every test.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/archive/archived_records_operations.h"
#include "features/archive/archived_records_screen.h"
#include "features/records/delete_record_dialog.h"
#include "support/event_loop_drain.h"
#include "support/test_record_builder.h"
#include "support/text_checker.h"
#include "support/ui_screenshot.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTest>
#include <stdexcept>

namespace {
// Every text of the state drawn with real glyphs and unclipped; a picture when asked for.
void shootAndCheck(QWidget* root, const QString& name)
{
    // Saved before the check, so that a failing state leaves its picture too.
    saveUiScreenshot(root, name);
    // QFAIL by default returns from this helper only: the test counts as failed, but its caller
    // goes on to the next state.
    const QStringList faults = TextChecker::faults(root);
    if (!faults.isEmpty())
        QFAIL(qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
}
// Plays both interfaces as one object, so a delete made through recordOperations() shortens the
// very list that archivedRecords() returns. Tests set the fields directly to choose the content
// and the failures.
class FakeArchivedOperations : public ArchivedRecordsOperations, public RecordOperations
{
public:
    RecordOperations& recordOperations() override { return *this; }
    // A test that edits this list by hand emits changed() itself, as statesPassTheTextChecker
    // does.
    QList<TotpRecord> records;
    bool failRestore = false;
    bool failDelete = false;
    // Ids in the order of their deletion, added only once a delete has succeeded; an empty list
    // therefore shows that nothing was deleted.
    QList<qint64> deleted;
    std::optional<QString> error;

    QList<TotpRecord> archivedRecords() const override { return records; }
    // The wait keeps the record listed for a moment after the click, which lets a test see the
    // success toast before the outcome is known.
    QCoro::Task<void> unarchiveRecord(qint64 id) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (failRestore) {
            // Stored before the throw, so the text is there when the exception is handled. The
            // record stays listed and changed() is not emitted.
            error = QStringLiteral("Server said no");
            throw std::runtime_error("no");
        }
        // The record goes before the signal, so a slot that calls archivedRecords() already gets
        // the shorter list.
        records.removeIf([id](const TotpRecord& r) { return r.id() == id; });
        emit changed();
    }
    QCoro::Task<void> deleteRecord(qint64 id) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (failDelete)
            throw std::runtime_error("no");
        deleted.append(id);
        records.removeIf([id](const TotpRecord& r) { return r.id() == id; });
        emit changed();
    }
    std::optional<QString> errorMessage() const override { return error; }
    // Not offered on this page.
    QCoro::Task<void> saveRecord(TotpRecord) override { co_return; }
    QCoro::Task<void> archiveRecord(qint64) override { co_return; }
    QCoro::Task<void> toggleFavoriteRecord(qint64) override { co_return; }
    QCoro::Task<bool> copySensitive(QString) override { co_return false; }
};

// One page in its own top-level window. The host is a child of root and is deleted with it; the
// struct itself deletes nothing through its pointers.
struct Window
{
    QWidget root;
    OverlayHost* host;
    FakeArchivedOperations* operations = new FakeArchivedOperations;
    ArchivedRecordsScreen* screen = nullptr;
    explicit Window(QList<TotpRecord> records, const QString& language = QStringLiteral("en"))
    {
        // Locale and localizations are set up before the screen is constructed, so the requested
        // language is in force while its widgets are built.
        AppLocaleState::setOverrideLocale(language);
        AppLocalizations::installScope(&root);
        // Filled before the screen exists, so the first display needs no changed().
        operations->records = std::move(records);
        host = new OverlayHost(&root);
        screen = new ArchivedRecordsScreen(operations);
        host->setContent(screen);
        // Root is given no layout here, so the host gets its size separately; a test that changes
        // the size does both again.
        root.resize(960, 680);
        host->resize(960, 680);
        root.show();
    }
    // Looks the label up on each call, so a QTRY_COMPARE on it reads the current text at every
    // retry.
    QString title() const { return screen->findChild<QLabel*>(QStringLiteral("archived_records_title"))->text(); }
};

// Two passkeys on the same domain: the delete warning has to name "example.com" once, not twice.
// Its id, 7, is what the delete test expects in the fake's list.
TotpRecord withPasskeys()
{
    TestRecordBuilder b(7, QStringLiteral("alice"));
    b.issuer(QStringLiteral("Example")).archived();
    b.passkey(QStringLiteral("c1"), QStringLiteral("example.com"));
    b.passkey(QStringLiteral("c2"), QStringLiteral("example.com"));
    return b;
}
} // namespace

class ArchivedRecordsScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // deleteWarnsOfPasskeysOnceAndAsksFirst expects no toast after a dismissal, and one left
        // by an earlier test would break that.
        AppToast::hide();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void emptyArchiveShowsItsView()
    {
        Window w({});
        QCOMPARE(w.title(), QStringLiteral("Archived Records (0)"));
        QWidget* empty = w.screen->findChild<QWidget*>(QStringLiteral("archived_records_empty"));
        // isVisible() is true only when all parents are shown as well, so this relies on the
        // window having been shown by its constructor.
        QVERIFY(empty->isVisible());
        QCOMPARE(w.screen->findChild<QLabel*>(QStringLiteral("archived_records_empty_title"))->text(),
                 QStringLiteral("No Archived Records"));
    }

    // Both languages at a wide and a narrow size: glyphs and clipping checked, pictures saved when
    // QD_SCREENSHOT_DIR is set.
    void statesPassTheTextChecker()
    {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
                Window w({withPasskeys(), TestRecordBuilder(2, QStringLiteral("bob")).issuer(QStringLiteral("Bank")).archived()},
                         language);
                // The window starts at 960 x 680, so the narrow pass also covers shrinking a page
                // that is already shown. Events are processed before the texts are measured, to
                // let the new layout take effect.
                w.root.resize(size);
                w.host->resize(size);
                QCoreApplication::processEvents();
                const QString tag = language + QStringLiteral("_") + QString::number(size.width());
                shootAndCheck(&w.root, QStringLiteral("archived_") + tag);
                // Each card starts at its left with the record's brand tile.
                const QList<QWidget*> cards = w.screen->findChildren<QWidget*>(QStringLiteral("archived_record_card"));
                QCOMPARE(cards.size(), 2);
                for (QWidget* card : cards) {
                    // Searches for the leftmost drawn widget. A child's own position is relative
                    // to its direct parent, so each is mapped to the card before comparing; on a
                    // tie the one found first stays.
                    QWidget* first = nullptr;
                    for (QWidget* child : card->findChildren<QWidget*>()) {
                        if (!child->isVisible() || child->findChild<QWidget*>())
                            continue; // only what is drawn, not the boxes that hold it
                        if (!first || child->mapTo(card, QPoint()).x() < first->mapTo(card, QPoint()).x())
                            first = child;
                    }
                    // A card with nothing drawn leaves first null; the cast then gives null too,
                    // and the failure reads "none" instead of crashing.
                    QVERIFY2(qobject_cast<BrandIconWidget*>(first), first ? first->metaObject()->className() : "none");
                }
                // The same window goes on to the empty state, which covers the change from cards
                // to the empty view.
                w.operations->records.clear();
                emit w.operations->changed();
                QCoreApplication::processEvents();
                shootAndCheck(&w.root, QStringLiteral("archived_empty_") + tag);
            }
        }
    }

    void cardTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("name and issuer") << "alice" << "GitHub" << "alice" << "GitHub";
        QTest::newRow("no name: the issuer, twice") << "" << "GitHub" << "GitHub" << "GitHub";
        // Only an issuer equal to the name drops the subtitle. In the row above, the empty name
        // makes the title borrow the issuer, and the subtitle still repeats it.
        QTest::newRow("issuer equals name") << "Steam" << "Steam" << "Steam" << "";
        QTest::newRow("nothing but a name") << "bob" << "" << "bob" << "";
    }

    void cardTitles()
    {
        QFETCH(QString, name);
        QFETCH(QString, issuer);
        TestRecordBuilder b(1, name);
        // For an empty column issuer() is not called, so "nothing but a name" tests a record whose
        // issuer was never set.
        if (!issuer.isEmpty())
            b.issuer(issuer);
        QTEST(ArchivedRecordsScreen::cardTitle(b), "title");
        QTEST(ArchivedRecordsScreen::cardSubtitle(b), "subtitle");
    }

    void restoreRemovesTheCardAndAFailureFollowsTheSuccessToast()
    {
        Window w({TestRecordBuilder(1, QStringLiteral("a")).issuer(QStringLiteral("Alpha")).archived(),
                  TestRecordBuilder(2, QStringLiteral("b")).issuer(QStringLiteral("Bravo")).archived()});
        QCOMPARE(w.title(), QStringLiteral("Archived Records (2)"));
        QList<QPushButton*> restore = w.screen->findChildren<QPushButton*>(QStringLiteral("btn_unarchive_record"));
        QCOMPARE(restore.size(), 2);
        restore.first()->click();
        // Read straight after the click, while the fake is still in its 20 ms wait: the toast
        // announces success before the outcome is known.
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Restored Alpha to active list"));
        QTRY_COMPARE(w.title(), QStringLiteral("Archived Records (1)"));

        w.operations->failRestore = true;
        // Looked up again, because the first entry of the earlier list belonged to the card that
        // has gone.
        w.screen->findChild<QPushButton*>(QStringLiteral("btn_unarchive_record"))->click();
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Restored Bravo to active list"));
        // The text comes from errorMessage(), not from the exception, which only says "no". The
        // failed record stays, so the title still counts 1.
        QTRY_COMPARE(AppToast::current()->message(), QStringLiteral("Server said no"));
        QCOMPARE(w.title(), QStringLiteral("Archived Records (1)"));
    }

    // A keyboard user's button goes with its card: the same button of the card that takes its
    // place has the focus, and with no card left the back arrow has it.
    void theFocusMovesOnWhenItsCardGoes()
    {
        Window w({TestRecordBuilder(1, QStringLiteral("a")).issuer(QStringLiteral("Alpha")).archived(),
                  TestRecordBuilder(2, QStringLiteral("b")).issuer(QStringLiteral("Bravo")).archived(),
                  TestRecordBuilder(3, QStringLiteral("c")).issuer(QStringLiteral("Charlie")).archived()});
        w.root.activateWindow();
        // QApplication::focusWidget() gives null while no window of the application is active, so
        // the activation is awaited first.
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        const auto buttons = [&w](const char* name) {
            return w.screen->findChildren<QPushButton*>(QString::fromLatin1(name));
        };
        // Climbs from the focused widget to the card around it; an empty string means that the
        // focus is outside the cards or nowhere.
        const auto focusedCardTitle = [&w] {
            QWidget* focus = QApplication::focusWidget();
            for (QWidget* card = focus; card; card = card->parentWidget()) {
                if (card->objectName() == QLatin1String("archived_record_card"))
                    return card->findChild<QLabel*>(QStringLiteral("archived_record_title"))->text();
            }
            return QString();
        };
        // Unarchive on the first card: the next card's Unarchive.
        buttons("btn_unarchive_record").first()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(w.title(), QStringLiteral("Archived Records (2)"));
        // Not awaited: the focus must already have moved when the title counts 2. Alpha's card is
        // gone, so the first card is now "b".
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("btn_unarchive_record"));
        QCOMPARE(focusedCardTitle(), QStringLiteral("b"));

        // Delete on the last card, confirmed in its dialog: the card now last.
        buttons("btn_delete_archived_record").last()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(w.host->hasLayers());
        // Cards "b" and "c" are left and the last button was pressed, so "c" goes and "b" becomes
        // the last card.
        w.host->topLayer()->findChild<QPushButton*>(QStringLiteral("btn_confirm_delete"))->click();
        QTRY_COMPARE(w.title(), QStringLiteral("Archived Records (1)"));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("btn_delete_archived_record"));
        QCOMPARE(focusedCardTitle(), QStringLiteral("b"));

        // The last one: the back arrow.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // No button is focused by hand here: Return goes to the Delete of "b", where the previous
        // step left the focus.
        QTRY_VERIFY(w.host->hasLayers());
        w.host->topLayer()->findChild<QPushButton*>(QStringLiteral("btn_confirm_delete"))->click();
        QTRY_COMPARE(w.title(), QStringLiteral("Archived Records (0)"));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("btn_appbar_back"));
    }

    void deleteWarnsOfPasskeysOnceAndAsksFirst()
    {
        Window w({withPasskeys()});
        auto* remove = w.screen->findChild<QPushButton*>(QStringLiteral("btn_delete_archived_record"));
        remove->click();
        auto* dialog = qobject_cast<DeleteRecordDialog*>(w.host->topLayer()->content());
        QVERIFY(dialog);
        auto* warning = dialog->findChild<InlineMessage*>(QStringLiteral("delete_record_passkey_warning"));
        QVERIFY(warning->isVisible());
        QCOMPARE(DeleteRecordDialog::relyingParties(withPasskeys()), QStringLiteral("example.com"));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("delete_record_content"))
                    ->text()
                    .startsWith(QStringLiteral("Are you sure you want to delete \"Example\" (alice)?")));
        // Dismissed from outside: nothing deleted, no toast.
        w.host->topLayer()->requestDismiss(OverlayDismissReason::Barrier);
        QTRY_VERIFY(!w.host->hasLayers());
        // Lets whatever the dismissal queued run first; otherwise the two checks below could pass
        // merely by being early.
        EventLoopDrain::run();
        QVERIFY(w.operations->deleted.isEmpty());
        QVERIFY(!AppToast::current());

        remove->click();
        w.host->topLayer()->findChild<QPushButton*>(QStringLiteral("btn_confirm_delete"))->click();
        // Awaited, since the fake deletes only after its 5 ms wait. The toast then names the
        // issuer, "Example", not the account "alice".
        QTRY_COMPARE(w.operations->deleted, QList<qint64>{7});
        QTRY_VERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Deleted Example"));
        QCOMPARE(AppToast::current()->icon(), std::optional<AppIcon>(AppIcon::Delete));
        QTRY_COMPARE(w.title(), QStringLiteral("Archived Records (0)"));
    }
};

QTEST_MAIN(ArchivedRecordsScreenTest)
#include "archived_records_screen_test.moc"
