#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_file_dialogs.h"
#include "widgets/toast_widget.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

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
        // Two looks of the real-time window watcher above.
        QTest::qWait(100);
        QCOMPARE(windows, QStringList());
        QVERIFY(!picked.done());
        QVERIFY(screen.findByName<QFileDialog>(QStringLiteral("file_pick_dialog")));
        AppToast::hide();
        dialog->reject();
        QTRY_VERIFY(picked.done());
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
