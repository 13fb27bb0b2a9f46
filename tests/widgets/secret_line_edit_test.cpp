/*
 * Drives a password field from outside: an eye action that switches the echo mode, and a wipe that
 * leaves no undo history. The first test flips the eye twice under a localized parent and then
 * withdraws it. The second types the same word into the secret field and a plain QLineEdit, whose
 * ordinary undo serves as the contrast.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "widgets/secret_line_edit.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

class SecretLineEditTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function, failed or not, so the "en" override does not
    // reach the next test.
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void eyeRevealsAndHidesTheSecret()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QWidget scope;
        AppLocalizations::installScope(&scope);
        auto* field = new SecretLineEdit(&scope);
        field->setObjectName(QStringLiteral("vault_password_field"));
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->revealAction()->objectName(), QStringLiteral("vault_password_field_eye"));
        // The eye sits inside the field, after the text.
        QVERIFY(field->actions().contains(field->revealAction()));

        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(field, &change);
        QCOMPARE(field->revealAction()->toolTip(), QStringLiteral("Show password"));
        QSignalSpy revealed(field, &SecretLineEdit::revealedChanged);
        field->revealAction()->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QCOMPARE(field->revealAction()->toolTip(), QStringLiteral("Hide password"));
        field->revealAction()->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(revealed.size(), 2);

        // A secret that must never be shown: no eye, and hidden again.
        field->setRevealed(true);
        // The field is revealed just before this, so the Password check below proves that the call
        // itself hides the secret.
        field->setRevealable(false);
        QVERIFY(!field->revealAction()->isVisible());
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }

    // clear() leaves the typed secret one undo away; wiping (also done on destruction) does not.
    void wipeLeavesNothingToUndo()
    {
        SecretLineEdit field;
        QLineEdit plain;
        for (QLineEdit* edit : {static_cast<QLineEdit*>(&field), &plain}) {
            edit->show();
            QTest::keyClicks(edit, QStringLiteral("hunter2"));
            QCOMPARE(edit->text(), QStringLiteral("hunter2"));
        }
        // QLineEdit's clear() is an ordinary edit, so one undo() brings back "hunter2"; the same
        // undo() after wipe() must yield nothing.
        plain.clear();
        plain.undo();
        QCOMPARE(plain.text(), QStringLiteral("hunter2"));
        field.wipe();
        QVERIFY(!field.isUndoAvailable());
        field.undo();
        QCOMPARE(field.text(), QString());
    }
};

QTEST_MAIN(SecretLineEditTest)
#include "secret_line_edit_test.moc"
