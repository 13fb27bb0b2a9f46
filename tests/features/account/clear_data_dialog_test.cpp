/*
 * Drives the clear-data dialog against fake account operations that supply the token counts and
 * the offline state and count the purges. A purge needs both a matching keyword and a ticked box,
 * and the tests follow it to success, to failure and to the export that replaces it. The dialog's
 * task ends with true after a purge and with false when the user chooses to export first; after a
 * failed purge it stays pending. Setting hold on the fake keeps a purge running, so the busy state
 * can be inspected before it is released.
 */
#include "core/api/api_exception.h"
#include "features/account/clear_data_dialog.h"
#include "support/fake_account_dialog_operations.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/toast_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The clear-data dialog: the keyword, the two gates of the purge button, the export road that
// purges nothing, the counts and notices, and a failed purge.
class ClearDataDialogTest : public QObject
{
    Q_OBJECT

    static ClearDataDialog* dialogIn(const ScreenTestFixture& screen)
    {
        return screen.host()->findChild<ClearDataDialog*>();
    }

private slots:
    void cleanup() { AppToast::hide(); }

    // Typed in the English interface; both keywords count whatever the language.
    void keyword_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        // Matching ignores case and surrounding blanks, so " clear " and "ClEaR" both count. The
        // whole word has to match: "CLEAR!" is refused although it begins with the keyword.
        QTest::newRow("blanks around") << " clear " << true;
        QTest::newRow("mixed case") << "ClEaR" << true;
        QTest::newRow("Chinese keyword") << "清空" << true;
        QTest::newRow("upper case") << "CLEAR" << true;
        QTest::newRow("one more character") << "CLEAR!" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
    }
    void keyword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, matches);
        // The rule is checked on its own first and then through the button, so a failure shows
        // whether the matching or its use in the dialog is wrong.
        QCOMPARE(ClearDataDialog::isKeywordMatched(typed), matches);
        FakeAccountDialogOperations ops;
        ScreenTestFixture screen(QSize(960, 680), QStringLiteral("en"));
        PendingTask<bool> pending(ClearDataDialog::show(screen.host(), &ops, {}));
        auto* confirm = screen.findByName<QPushButton>("clear_data_confirm");
        auto* box = screen.findByName<QCheckBox>("clear_data_ack_box");
        screen.findByName<QLineEdit>("clear_data_keyword")->setText(typed);
        QVERIFY(!confirm->isEnabled()); // the box is not ticked yet
        box->click();
        QCOMPARE(confirm->isEnabled(), matches);
        // Qt ignores click() on a disabled button, so the same call serves the rows whose keyword
        // does not match: for them the dialog stays open and no purge is counted.
        confirm->click();
        QTRY_COMPARE(pending.done(), matches);
        QCOMPARE(ops.clears, matches ? 1 : 0);
        if (matches) {
            QCOMPARE(pending.value(), std::optional<bool>(true));
            QCOMPARE(AppToast::current()->message(), QStringLiteral("Local data purged successfully"));
        }
    }

    // "Export Backup First" closes with false before the export starts; nothing is purged.
    void exportFirstPurgesNothing()
    {
        FakeAccountDialogOperations ops;
        // The three counts are the tokens, how many of them are archived, and the passkeys. {5, 1,
        // 0} must read as "5 tokens on this device (incl. 1 archived)".
        ops.counts = {5, 1, 0};
        ScreenTestFixture screen;
        bool dialogGoneAtExport = false;
        int exports = 0;
        // The callback uses the test's locals by reference, so they are declared before the task
        // and outlive it.
        PendingTask<bool> pending(ClearDataDialog::show(screen.host(), &ops, [&]() -> QCoro::Task<void> {
            ++exports;
            // A closed dialog may be deleted already or just hidden until its deletion; either
            // counts as gone. The null test comes first, so isVisible() is never called on a
            // missing dialog.
            dialogGoneAtExport = !screen.host()->findChild<ClearDataDialog*>() || !dialogIn(screen)->isVisible();
            co_return;
        }));
        QCOMPARE(screen.findByName<QLabel>("clear_data_counts")->text(),
                 QStringLiteral("5 tokens on this device (incl. 1 archived)"));
        screen.findByName<QPushButton>("clear_data_export_first")->click();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<bool>(false));
        QCOMPARE(exports, 1);
        QVERIFY(dialogGoneAtExport);
        QCOMPARE(ops.clears, 0);
    }

    // No records: no export offer; offline: the red warning; passkeys: their warning.
    void countsAndNotices()
    {
        FakeAccountDialogOperations ops;
        ops.offline = true;
        ops.counts = {0, 0, 0};
        ScreenTestFixture screen;
        PendingTask<bool> pending(ClearDataDialog::show(screen.host(), &ops, {}));
        // With no archived tokens the bracketed part is left out altogether, not shown as zero.
        QCOMPARE(screen.findByName<QLabel>("clear_data_counts")->text(), QStringLiteral("0 tokens on this device"));
        QVERIFY(!screen.findByName<QPushButton>("clear_data_export_first")->isVisible());
        QVERIFY(!screen.findByName<InlineMessage>("clear_data_passkey_warning")->isVisible());
        QCOMPARE(screen.findByName<InlineMessage>("clear_data_notice")->kind(), InlineMessage::Kind::Error);
        // The fake's values are changed while the dialog is open. The text change that follows is
        // the dialog's occasion to read them again, and the checks after it run without waiting.
        ops.offline = false;
        ops.counts = {4, 0, 3};
        screen.findByName<QLineEdit>("clear_data_keyword")->setText(QStringLiteral("c"));
        QCOMPARE(screen.findByName<InlineMessage>("clear_data_notice")->kind(), InlineMessage::Kind::Info);
        QVERIFY(screen.findByName<InlineMessage>("clear_data_passkey_warning")->isVisible());
        QVERIFY(screen.findByName<InlineMessage>("clear_data_passkey_warning")->text().contains(QLatin1String("3 passkey")));
    }

    // While the purge runs every control is off; a failure shows its text and keeps the input.
    void failedPurge()
    {
        FakeAccountDialogOperations ops;
        // Holds the purge between its start and its outcome; without it the busy state could be
        // over before the test looks at it.
        ops.hold = true;
        // The message carries an "Exception: " prefix that the user must not see: the dialog is
        // expected to show just "disk full".
        ops.failure = [] { throw std::runtime_error("Exception: disk full"); };
        ScreenTestFixture screen;
        PendingTask<bool> pending(ClearDataDialog::show(screen.host(), &ops, {}));
        screen.findByName<QLineEdit>("clear_data_keyword")->setText(QStringLiteral("CLEAR"));
        screen.findByName<QCheckBox>("clear_data_ack_box")->click();
        screen.findByName<QPushButton>("clear_data_confirm")->click();
        QVERIFY(dialogIn(screen)->isBusy());
        // The names belong to different widget types, so they are looked up as plain QWidget,
        // which has isEnabled() for all of them.
        for (const char* name : {"clear_data_confirm", "clear_data_cancel", "clear_data_keyword", "clear_data_ack"})
            QVERIFY2(!screen.findByName<QWidget>(QString::fromLatin1(name))->isEnabled(), name);
        // Releasing the hold lets the purge go on to its failure, which ends the busy state.
        ops.hold = false;
        QTRY_VERIFY(!dialogIn(screen)->isBusy());
        QCOMPARE(dialogIn(screen)->errorText(), std::optional<QString>(QStringLiteral("disk full")));
        QCOMPARE(screen.findByName<QLineEdit>("clear_data_keyword")->text(), QStringLiteral("CLEAR"));
        // The keyword and the tick survive the failure, so both gates are still open and the purge
        // can be tried again at once.
        QVERIFY(screen.findByName<QPushButton>("clear_data_confirm")->isEnabled());
        QVERIFY(!pending.done());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en wide") << "en" << QSize(960, 680);
        QTest::newRow("en narrow") << "en" << QSize(440, 760);
        QTest::newRow("zh wide") << "zh" << QSize(960, 680);
        QTest::newRow("zh narrow") << "zh" << QSize(440, 760);
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        FakeAccountDialogOperations ops;
        // Nonzero values in all three counts bring up the archived part, the export offer and the
        // passkey warning together, so the picture covers the dialog at its fullest.
        ops.counts = {12, 2, 1};
        ScreenTestFixture screen(size, language);
        // Keeping the task in a local keeps the dialog open while its looks are checked.
        PendingTask<bool> pending(ClearDataDialog::show(screen.host(), &ops, {}));
        screen.checkLooks(QStringLiteral("clear_data_") + language + QLatin1Char('_') + QString::number(size.width()), 8);
    }
};

QTEST_MAIN(ClearDataDialogTest)
#include "clear_data_dialog_test.moc"
