/*
 * Runs one table of phone number texts through normalize, isValidMainlandPhone and mask. All three
 * receive the raw input, so validation and masking must deal with separators and country prefixes
 * themselves.
 */
#include "core/utils/phone_utils.h"

#include <QTest>

class PhoneUtilsTest : public QObject
{
    Q_OBJECT
private slots:
    void cases_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("masked");

        QTest::newRow("plain") << "13812345678" << "13812345678" << true << "138****5678";
        QTest::newRow("+86") << "+8613812345678" << "13812345678" << true << "138****5678";
        // The prefixes +86, 0086 and 86 are all removed before the number is judged, leaving the
        // same eleven digits.
        QTest::newRow("0086") << "008613812345678" << "13812345678" << true << "138****5678";
        QTest::newRow("86") << "8613812345678" << "13812345678" << true << "138****5678";
        QTest::newRow("spaces and dashes") << " 138 1234-5678 " << "13812345678" << true << "138****5678";
        QTest::newRow("parentheses and +86") << "(+86) 138_1234_5678" << "13812345678" << true << "138****5678";
        // Masking goes by length, not validity: this number is invalid but still has its middle
        // four digits hidden.
        QTest::newRow("second digit 1") << "11812345678" << "11812345678" << false << "118****5678";
        QTest::newRow("second digit 2") << "12812345678" << "12812345678" << false << "128****5678";
        // With ten or twelve digits there is no masking at all, and the text comes back whole.
        QTest::newRow("ten digits") << "1381234567" << "1381234567" << false << "1381234567";
        QTest::newRow("twelve digits") << "138123456789" << "138123456789" << false << "138123456789";
        QTest::newRow("letters") << "abc" << "abc" << false << "abc";
        QTest::newRow("empty") << "" << "" << false << "";
        // Full-width digits are not converted to ASCII. They fail validation, yet count as eleven
        // characters and are masked.
        QTest::newRow("full-width digits") << QString::fromUtf8("１３８１２３４５６７８") << QString::fromUtf8("１３８１２３４５６７８") << false
                                           << QString::fromUtf8("１３８****５６７８");
    }

    void cases()
    {
        QFETCH(QString, input);
        QFETCH(QString, normalized);
        QFETCH(bool, valid);
        QFETCH(QString, masked);
        QCOMPARE(PhoneUtils::normalize(input), normalized);
        QCOMPARE(PhoneUtils::isValidMainlandPhone(input), valid);
        QCOMPARE(PhoneUtils::mask(input), masked);
    }

    // Ten digits remain once the dashes are dropped, so mask returns its argument, not the
    // normalized form.
    void maskKeepsTextAsPassedWhenNotEleven()
    {
        // Not normalised: the separators stay.
        QCOMPARE(PhoneUtils::mask(QStringLiteral("138-1234-567")), QStringLiteral("138-1234-567"));
    }
};

QTEST_GUILESS_MAIN(PhoneUtilsTest)
#include "phone_utils_test.moc"
