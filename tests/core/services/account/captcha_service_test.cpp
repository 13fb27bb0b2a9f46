/*
 * Runs the captcha service without a real page: a presenter lambda takes the page address and
 * returns the value the page was closed with. The tests cover the platform gate, the address built
 * from a path and a base, the reading of the closing value, and the JSON forms of CaptchaValidate.
 * Language and platform are global overrides, so init sets the language before a test and cleanup
 * clears both after it.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/captcha_validate.h"
#include "core/services/account/captcha_service.h"
#include "core/utils/platform_utils.h"
#include "support/task_waiter.h"

#include <QUrlQuery>
#include <QFloat16>
#include <QTest>

class CaptchaServiceTest : public QObject
{
    Q_OBJECT

    static CaptchaConfig config(const QString& path)
    {
        CaptchaConfig value;
        value.version = QStringLiteral("v2");
        value.verificationPagePath = path;
        return value;
    }

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup()
    {
        // pageResults switches to android; without this reset the desktop test could find a
        // supported platform, depending on the order of the tests.
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void desktopAnswersNoneAtOnceAndOpensNothing()
    {
        QVERIFY(!CaptchaService::isSupportedOnCurrentPlatform());
        bool opened = false;
        const auto presenter = [&opened](QUrl) -> QCoro::Task<std::optional<QVariant>> {
            opened = true;
            // The presenter would yield a token, so an empty result together with an unset flag
            // shows that it was not called.
            co_return QVariant(QStringLiteral("token"));
        };
        QVERIFY(!waitForTask(CaptchaService::instance().openCaptcha(config(QStringLiteral("/captcha")), presenter)));
        QVERIFY(!opened);
    }

    void pageAddressCarriesTheLanguage()
    {
        // The path already has a query, so the language has to join it: scene must still read
        // mobile afterwards.
        QUrl url = CaptchaService::buildPageUrl(config(QStringLiteral("/captcha/verify?scene=mobile")),
                                                QStringLiteral("https://www.example.com"));
        QCOMPARE(url.host(), QStringLiteral("www.example.com"));
        QCOMPARE(url.path(), QStringLiteral("/captcha/verify"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("lang")), QStringLiteral("en"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("scene")), QStringLiteral("mobile"));
        // A language already in the path wins over the current one: ja stays although init chose
        // en.
        url = CaptchaService::buildPageUrl(config(QStringLiteral("/captcha?lang=ja")), QStringLiteral("https://www.example.com/"));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("lang")), QStringLiteral("ja"));
    }

    void pageResults_data()
    {
        QTest::addColumn<QVariant>("closedWith");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text trimmed") << QVariant(QStringLiteral("  abc ")) << "abc";
        QTest::newRow("spaces") << QVariant(QStringLiteral("   ")) << "";
        QTest::newRow("not a text") << QVariant(5) << "";
    }
    void pageResults()
    {
        QFETCH(QVariant, closedWith);
        QFETCH(QString, expected);
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        QVERIFY(CaptchaService::isSupportedOnCurrentPlatform());
        const auto presenter = [closedWith](QUrl) -> QCoro::Task<std::optional<QVariant>> { co_return closedWith; };
        const std::optional<QString> result =
            waitForTask(CaptchaService::instance().openCaptcha(config(QStringLiteral("/captcha")), presenter));
        // No result and an empty text look the same here, since both compare equal to "".
        QCOMPARE(result.value_or(QString()), expected);
    }

    void validateForms()
    {
        CaptchaValidate single;
        single.captchaVerifyParam = QStringLiteral(" p ");
        QCOMPARE(single.toJson(), (Json{{"captchaVerifyParam", "p"}}));
        CaptchaValidate blank;
        blank.captchaVerifyParam = QStringLiteral("  ");
        blank.lotNumber = Json("lot");
        // Compared as text, so the order of the keys counts too. A blank verify parameter selects
        // this second form, where unset values are written as null.
        QCOMPARE(QByteArray::fromStdString(blank.toJson().dump()),
                 QByteArray(R"({"lot_number":"lot","captcha_output":null,"pass_token":null,"gen_time":null})"));
    }
};

QTEST_GUILESS_MAIN(CaptchaServiceTest)
#include "captcha_service_test.moc"
