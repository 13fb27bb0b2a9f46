/*
 * Checks which typed texts count as web addresses and what link is opened for them. One table
 * serves both functions, because they must agree: a link exists exactly when the text is
 * navigable. Text without a scheme gets https, while an http or https scheme that was typed is
 * kept.
 */
#include "core/utils/url_utils.h"

#include <QTest>

class UrlUtilsTest : public QObject
{
    Q_OBJECT
private slots:
    void cases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("navigable");
        QTest::addColumn<QString>("launch");

        QTest::newRow("bare host with dot") << "example.com" << true << "https://example.com";
        // Blanks around the text are cut off; a blank inside, as in a later row, makes it invalid.
        QTest::newRow("bare host with path") << " github.com/acme " << true << "https://github.com/acme";
        QTest::newRow("bare word") << "example" << false << "";
        // The one bare word here that is accepted without a dot.
        QTest::newRow("localhost") << "localhost" << true << "https://localhost";
        QTest::newRow("https") << "https://example.com/login?x=1" << true << "https://example.com/login?x=1";
        QTest::newRow("http kept") << "http://example.com" << true << "http://example.com";
        QTest::newRow("upper-case scheme kept") << "HTTPS://Example.com" << true << "HTTPS://Example.com";
        // A written scheme makes the intent clear, so the host needs no dot here, unlike the bare
        // word above.
        QTest::newRow("http intranet without dot") << "http://intranet" << true << "http://intranet";
        QTest::newRow("host with port, no scheme") << "example.com:8080" << false << "";
        QTest::newRow("host with port, http") << "http://example.com:8080" << true << "http://example.com:8080";
        QTest::newRow("ftp") << "ftp://files.example.com" << false << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "";
        QTest::newRow("mailto") << "mailto:a@example.com" << false << "";
        QTest::newRow("inner space") << "exa mple.com" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blank") << "   " << false << "";
        QTest::newRow("leading dot") << ".example.com" << false << "";
        // Having a dot is not enough: an empty part at the start, the end or in the middle is
        // refused.
        QTest::newRow("trailing dot") << "example.com." << false << "";
        QTest::newRow("empty label") << "example..com" << false << "";
        QTest::newRow("http without host") << "http://" << false << "";
    }

    void cases()
    {
        QFETCH(QString, text);
        QFETCH(bool, navigable);
        QFETCH(QString, launch);
        QCOMPARE(UrlUtils::isNavigableWebUrl(text), navigable);
        const auto uri = UrlUtils::toLaunchableUri(text);
        QCOMPARE(uri.has_value(), navigable);
        if (uri)
            QCOMPARE(uri->toString(), QUrl(launch).toString());
    }

    void noneIsNotNavigable()
    {
        QVERIFY(!UrlUtils::isNavigableWebUrl(QString()));
        QVERIFY(!UrlUtils::toLaunchableUri(QString()));
    }
};

QTEST_GUILESS_MAIN(UrlUtilsTest)
#include "url_utils_test.moc"
