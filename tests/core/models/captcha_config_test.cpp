/*
 * Checks when CaptchaConfig allows the web view flow: the trimmed version has to be exactly "v2"
 * and the trimmed page path must not be empty. pageFlow reads each row through fromJson and checks
 * the stored version as well as the verdict, while wrongKindFails covers values of the wrong JSON
 * kind.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/captcha_config.h"
#include "core/utils/format_exception.h"

#include <QTest>

class CaptchaConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void pageFlow_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("supported");
        // A missing version reads as "unknown", which rules out the flow even though a page path
        // is given.
        QTest::newRow("no version") << R"({"verificationPagePath": "/captcha"})" << "unknown" << false;
        QTest::newRow("v2 with page") << R"({"version": " v2 ", "verificationPagePath": " /captcha "})" << "v2" << true;
        QTest::newRow("v2 empty page") << R"({"version": "v2", "verificationPagePath": "  "})" << "v2" << false;
        // The version is compared with regard to case and kept as sent, so "V2" is stored
        // unchanged and not supported.
        QTest::newRow("V2 in capitals") << R"({"version": "V2", "verificationPagePath": "/c"})" << "V2" << false;
        QTest::newRow("v2 without page") << R"({"version": "v2", "scene": "sms"})" << "v2" << false;
    }

    void pageFlow()
    {
        QFETCH(QString, json);
        QFETCH(QString, version);
        QFETCH(bool, supported);
        const CaptchaConfig config = CaptchaConfig::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(config.version, version);
        QCOMPARE(config.supportsWebViewFlow(), supported);
    }

    void wrongKindFails()
    {
        QVERIFY_THROWS_EXCEPTION(FormatException, CaptchaConfig::fromJson(Json::parse(R"({"sceneId": 3})")));
        // Numbers are not turned into text: 2 throws instead of reading as "2".
        QVERIFY_THROWS_EXCEPTION(FormatException, CaptchaConfig::fromJson(Json::parse(R"({"version": 2})")));
    }
};

QTEST_GUILESS_MAIN(CaptchaConfigTest)
#include "captcha_config_test.moc"
