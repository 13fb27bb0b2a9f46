/*
 * Types and inserts text into a validated line edit and checks that disallowed characters are
 * dropped while the rest is kept.
 */
#include "widgets/folder_name_validator.h"

#include <QLineEdit>
#include <QTest>

class FolderNameValidatorTest : public QObject
{
    Q_OBJECT

private slots:
    void typingAndPastingDropDisallowedCharacters()
    {
        QLineEdit field;
        field.setValidator(new FolderNameValidator(&field));
        QTest::keyClicks(&field, QStringLiteral("My Work-1"));
        QCOMPARE(field.text(), QStringLiteral("MyWork1"));
        field.setCursorPosition(2);
        // Only the two Chinese characters survive, so the cursor moves from 2 to 4.
        field.insert(u" / 中文!"_qs);
        QCOMPARE(field.text(), u"My中文Work1"_qs);
        QCOMPARE(field.cursorPosition(), 4);
    }
};

QTEST_MAIN(FolderNameValidatorTest)
#include "folder_name_validator_test.moc"
