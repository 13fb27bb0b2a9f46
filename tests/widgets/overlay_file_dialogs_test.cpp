#include "support/pending_task.h"
#include "support/screen_test_fixture.h"
#include "widgets/overlay_file_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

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
