#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "support/shown_part.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_file_dialogs.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

// The in-window picker and save dialog: a layer of the overlay, a path typed into the name
// field and Return answer that path; cancelling answers nothing; nothing is written.
class OverlayFileDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void pickByTypedPath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        ScreenTestFixture screen(QSize(960, 680));
        // The picker opens while another window has the keys (the window gets them later,
        // as when nothing had activated it yet).
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        OverlayFileDialogs dialogs(screen.host());
        PendingTask<QString> picked(dialogs.pickFile(QStringLiteral("Pick")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog"))));
        QVERIFY(!dialog->isWindow());
        QVERIFY(screen.host()->hasLayers());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name && !name->completer());
        // The keys go where a user's would: to the focus, which must be the name field.
        screen.host()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screen.host()));
        QTRY_COMPARE(QApplication::focusWidget(), name);
        for (const QChar c : path)
            QTest::keyClick(screen.host()->windowHandle(), c.toLatin1());
        QTest::keyClick(screen.host()->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(picked.done());
        QCOMPARE(picked.value(), path);
        QVERIFY(!screen.host()->hasLayers());
    }

    // A filtered picker lists only the matching files, and still takes a path typed in full.
    void filteredPickerTakesATypedPath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("code.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        ScreenTestFixture screen(QSize(960, 680));
        OverlayFileDialogs dialogs(screen.host());
        PendingTask<QString> picked(dialogs.pickFile(QStringLiteral("Pick"), {QStringLiteral("Images (*.png)")}));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog"))));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Images (*.png)")});
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(picked.done());
        QCOMPARE(picked.value(), path);
    }

    // A typed file that is not there: a warning in the window, the dialog stays open for
    // another try; no message window of its own (it would stand above the app lock).
    void missingFileStaysInTheWindow()
    {
        QTemporaryDir dir;
        ScreenTestFixture screen(QSize(960, 680));
        OverlayFileDialogs dialogs(screen.host());
        PendingTask<QString> picked(dialogs.pickFile(QStringLiteral("Pick")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog"))));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QStringList windows;
        // Closes whatever window opened, so a nested message loop cannot hang the test.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window != screen.host()) {
                    windows.append(QString::fromLatin1(window->metaObject()->className()));
                    window->close();
                }
            }
        });
        watcher.start(50);
        name->setText(dir.filePath(QStringLiteral("missing.json")));
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(AppToast::current() ? AppToast::current()->message() : QString(),
                     QStringLiteral("File not found: missing.json"));
        QTest::qWait(100);
        QCOMPARE(windows, QStringList());
        QVERIFY(!picked.done());
        QVERIFY(screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog")));
        AppToast::hide();
        dialog->reject();
        QTRY_VERIFY(picked.done());
    }

    // On a wide window the list has columns: the date column is wide enough for its dates and
    // shown whole, in both languages; a picture of each state when asked for.
    void theDateColumnIsShownWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }
    void theDateColumnIsShownWhole()
    {
        QFETCH(QString, language);
        QTemporaryDir dir;
        for (const char* name : {"backup-2026-01-01.json", "export.json", "photo.png"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{}");
        }
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            ScreenTestFixture screen(size, language);
            OverlayFileDialogs dialogs(screen.host());
            PendingTask<QString> picked(dialogs.pickFile(QStringLiteral("Pick")));
            QFileDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog"))));
            dialog->setDirectory(dir.path());
            auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(tree);
            QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 3);
            settleLayouts(screen.host());
            const QString tag =
                QStringLiteral("file_dialog_") + language + QLatin1Char('_') + QString::number(size.width());
            screen.checkLooks(tag);
            if (tree->isVisible()) {
                const int date = tree->header()->count() - 1;
                const int shownEnd = tree->header()->sectionViewportPosition(date) + tree->header()->sectionSize(date);
                // The text plus the margins an item view draws it within.
                const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
                int needed = 0;
                for (int row = 0; row < 3; ++row) {
                    const QString text = tree->model()->index(row, date, tree->rootIndex()).data().toString();
                    needed = qMax(needed, tree->fontMetrics().horizontalAdvance(text) + margins);
                }
                QVERIFY2(tree->header()->sectionSize(date) >= needed,
                         qPrintable(QStringLiteral("%1 < %2").arg(tree->header()->sectionSize(date)).arg(needed)));
                QVERIFY2(shownEnd <= tree->viewport()->width(),
                         qPrintable(QStringLiteral("%1 > %2").arg(shownEnd).arg(tree->viewport()->width())));
            }
            dialog->reject();
            QTRY_VERIFY(picked.done());
        }
    }

    void cancelAndSave()
    {
        QTemporaryDir dir;
        ScreenTestFixture screen(QSize(440, 760));
        OverlayFileDialogs dialogs(screen.host());
        PendingTask<QString> cancelled(dialogs.pickFile(QStringLiteral("Pick")));
        QTRY_VERIFY(screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog")));
        screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog"))->reject();
        QTRY_VERIFY(cancelled.done());
        QVERIFY(!cancelled.value());

        PendingTask<QString> saved(dialogs.chooseSavePath(QStringLiteral("Save"), QStringLiteral("totp_1.txt")));
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findByName<QFileDialog>(QStringLiteral("file_save_dialog"))));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QCOMPARE(name->text(), QStringLiteral("totp_1.txt"));
        const QString target = dir.filePath(QStringLiteral("backup.txt"));
        name->setText(target);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(saved.done());
        QCOMPARE(saved.value(), target);
        QVERIFY(!QFile::exists(target));
    }
};

QTEST_MAIN(OverlayFileDialogsTest)
#include "overlay_file_dialogs_test.moc"
