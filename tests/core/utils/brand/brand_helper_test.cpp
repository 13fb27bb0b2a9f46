/*
 * Checks how an account's texts are turned into a brand row or, failing that, a monogram. The
 * resolve table runs whole accounts through BrandHelper::resolve, while the later tests take its
 * parts singly: matchDef, tokenize, extractInitials and the monogram colours. Results are reduced
 * to short strings so that a failed comparison is readable. Both lookups keep caches shared
 * between calls, so they are cleared before each test, and the last test relies on that to count
 * entries up to the capacity.
 */
#include "core/utils/brand/brand_helper.h"

#include <QtTest>

namespace {

// The row whose glyph and colours the avatar carries, or "monogram:" + initials.
QString describe(const BrandInfo& info)
{
    // Initials are checked first because a monogram stands for no catalogue row.
    if (info.initials)
        return QStringLiteral("monogram:") + *info.initials;
    for (const BrandDef& def : BrandHelper::definitions()) {
        // Glyph and both colours must match together, since a glyph alone need not be unique to
        // one row. The first row that fits gives the key.
        if (def.icon.glyph == info.icon.glyph && def.color == info.color && def.bgColor == info.bgColor)
            return def.key;
    }
    return QStringLiteral("?");
}

// Turns a null QString into an absent argument. An empty but non-null text stays present, a
// difference the resolve cache also observes.
std::optional<QString> opt(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Gives a missing row a printable name, so that "no match" can be compared like any key.
QString keyOf(const BrandDef* def)
{
    return def ? def->key : QStringLiteral("<none>");
}

} // namespace

class BrandHelperTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so no result is served from
    // an earlier row's cache entry.
    void init() { BrandHelper::clearCaches(); }

    void resolves_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("iconKey");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        // A null string, which opt() later turns into an absent argument. The name column is
        // passed on as it is.
        const QString none;
        // The issuer decides although the name holds a mail address that would match another row.
        QTest::newRow("GitHub by issuer") << "GitHub" << "alice@gmail.com" << none << none << none << "github";
        QTest::newRow("gmail address, no issuer") << none << "jdoe1987@gmail.com" << none << none << none << "google";
        // The label in the issuer names no brand by itself, so the domain in the name has to
        // settle it.
        QTest::newRow("qq mailbox under a mail label") << u"邮箱"_qs << "123456@qq.com" << none << none << none << "tencent";
        QTest::newRow("X is twitter") << "X" << "bob" << none << none << none << "twitter";
        // A one-letter brand counts only as a whole token; the x inside "Mix" must not match,
        // which leaves the first two letters as monogram.
        QTest::newRow("Mix is not twitter") << "Mix" << "bob" << none << none << none << "monogram:MI";
        QTest::newRow("t.me link") << none << "bob" << none << "t.me/joinchat/abc" << none << "telegram";
        // The text contains "t.me", yet the domain differs. A plain substring search would get
        // this wrong.
        QTest::newRow("xt.me is not telegram") << none << "bob" << none << "xt.me/page" << none << "monogram:BO";
        // A bare IPv4 address points to the generic server row, and the port must not hide it.
        QTest::newRow("IPv4 with a port") << none << "root" << none << "192.168.1.10:8006" << none << "server";
        QTest::newRow("localhost") << "Dashboard" << "admin" << none << "http://localhost:3000" << none << "server";
        QTest::newRow("edu.cn domain") << none << "2021001" << none << "https://mail.pku.edu.cn" << none << "education";
        QTest::newRow("gov domain") << none << "clerk" << none << "portal.example.gov" << none << "work";
        // The icon key goes before the issuer, and its outer spaces and letter case are ignored.
        QTest::newRow("icon key wins") << "GitHub" << "bob" << " Steam " << none << none << "steam";
        // An icon key that matches nothing is no error; the search goes on with the issuer.
        QTest::newRow("unknown icon key falls through") << "GitHub" << "bob" << "nothing-like-this" << none << none << "github";
        QTest::newRow("icon key may name a keyword") << none << "bob" << "gmail" << none << none << "google";
        // Chinese text has no spaces between words, so the keyword must be found inside the run.
        QTest::newRow("chinese keyword inside a text") << u"我的阿里云账号"_qs << "bob" << none << none << none << "aliyun";
        QTest::newRow("mixed latin and chinese part") << u"qq邮箱"_qs << "bob" << none << none << none << "tencent";
        QTest::newRow("e-mail issuer: name decides") << "a@b.com" << "Discord" << none << none << none << "discord";
        // No brand is named here, so the folder can pick a generic row before the monogram is
        // tried.
        QTest::newRow("generic row by folder") << "Acme Widgets" << "bob" << none << none << u"银行"_qs << "bank";
        // The issuer alone would give a generic row, but a brand found in a later field still goes
        // first. Generic rows therefore have to wait until the brand search over the fields has
        // failed.
        QTest::newRow("generic only after brands") << "bank" << "bob" << none << "https://github.com" << none << "github";
        QTest::newRow("work generic row") << "Acme Corp" << "bob" << none << none << none << "work";
        QTest::newRow("monogram of an issuer") << "Acme Widgets" << "bob" << none << none << none << "monogram:AW";
        // A phone number gives no useful letters, so the initials come from the name: "Zed"
        // becomes ZE.
        QTest::newRow("monogram of a phone issuer uses the name") << "+8613800138000" << "Zed" << none << none << none
                                                                  << "monogram:ZE";
        // A text of megabytes (a hostile import) is read as far as a brand can be named in it.
        QTest::newRow("a brand at the start of a huge name") << none << "Discord " + QString(4 << 20, u'n') << none << none
                                                             << none << "discord";
        // 4 << 20 is 4194304 characters. With no brand in reach, the monogram is still made from
        // the first two.
        QTest::newRow("a huge name without one") << none << QString(4 << 20, u'n') << none << none << none << "monogram:NN";
    }

    void resolves()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        QFETCH(QString, iconKey);
        QFETCH(QString, website);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        // Only the name is mandatory; the other four arguments go through opt().
        QCOMPARE(describe(BrandHelper::resolve(opt(issuer), name, opt(iconKey), opt(website), opt(folder))), expected);
    }

    void scoring()
    {
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("someone@gmail.com"))), QStringLiteral("google"));
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("https://t.me/channel"))), QStringLiteral("telegram"));
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("mix"))), QStringLiteral("<none>"));
        // Blank text and an absent text both give no row instead of an arbitrary one.
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("  "))), QStringLiteral("<none>"));
        QCOMPARE(keyOf(BrandHelper::matchDef(std::nullopt)), QStringLiteral("<none>"));
        // Generic rows only when asked for.
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("server"))), QStringLiteral("<none>"));
        // The second argument admits the generic rows to the search.
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("server"), true)), QStringLiteral("server"));
        // A brand token outscores a generic one in the same text.
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("github work"), true)), QStringLiteral("github"));
        // Long Latin keywords count anywhere in a text; short ones only as whole tokens.
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("mycloudflarezone"))), QStringLiteral("cloudflare"));
        // The short piece in the middle is not a token of its own, so nothing matches.
        QCOMPARE(keyOf(BrandHelper::matchDef(QStringLiteral("mygitzone"))), QStringLiteral("<none>"));
    }

    void earliestRowKeepsEveryExactText()
    {
        // Every exact text of the catalogue resolves to the first row that claims it.
        QHash<QString, QString> firstClaim;
        // Walks the rows in catalogue order and each row's texts from key to keywords, which makes
        // the order of rows the tie-breaker for a shared text.
        for (const BrandDef& def : BrandHelper::definitions()) {
            QStringList texts = {def.key, def.name};
            if (def.nameEn)
                texts << *def.nameEn;
            texts << def.keywords;
            for (const QString& text : texts) {
                // QHash::insert replaces an existing value, so without this test the last claim
                // would win instead of the first.
                if (!firstClaim.contains(text.toLower()))
                    firstClaim.insert(text.toLower(), def.key);
            }
        }
        // Generic rows are among the definitions, so the search must admit them here too.
        for (auto it = firstClaim.cbegin(); it != firstClaim.cend(); ++it)
            QCOMPARE(keyOf(BrandHelper::matchDef(it.key(), true)), it.value());
    }

    void tokenizer()
    {
        // The scheme, "www" and "com" say nothing about a brand and are dropped; the path is kept.
        QCOMPARE(BrandHelper::tokenize(QStringLiteral("https://www.example.com/login")),
                 QStringList({"example", "login"}));
        // A piece of mixed script yields itself first, then its Latin and Chinese runs. This lets
        // a keyword match the whole or either half.
        QCOMPARE(BrandHelper::tokenize(u"qq邮箱-2024"_qs), QStringList({u"qq邮箱"_qs, "qq", u"邮箱"_qs, "2024"}));
        // Single accented letters produce no token, so the list is empty.
        QCOMPARE(BrandHelper::tokenize(u"é-ü"_qs), QStringList());
    }

    void initials_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("initials");
        // Hyphen and underscore both split. Of the three parts only the first two give a letter:
        // my, bank, so MB.
        QTest::newRow("parts") << "my-bank_online" << "MB";
        // A text without separators gives its first two characters, here two ideographs.
        QTest::newRow("four ideographs") << u"招商银行"_qs << u"招商"_qs;
        QTest::newRow("only at signs") << "@@" << "?";
        QTest::newRow("blank") << "  " << "?";
        // The domain is cut off, and "jane.doe" then splits at the dot.
        QTest::newRow("e-mail") << "jane.doe@x.com" << "JD";
        QTest::newRow("one word") << "acme" << "AC";
        // When splitting leaves no part at all, the first two characters of the text itself are
        // used.
        QTest::newRow("separators only") << "._-" << "._";
        // The letter and its accent are two code units but one visible character, so they are
        // upper-cased and counted together.
        QTest::newRow("combining mark kept whole") << u"e\u0301clair"_qs << u"E\u0301C"_qs;
        // The thumb and its skin tone take four UTF-16 units. Cutting by unit would break a
        // surrogate pair or lose the tone.
        QTest::newRow("emoji is one grapheme") << u"👍🏽ok"_qs << u"👍🏽O"_qs;
    }

    void initials()
    {
        QFETCH(QString, provider);
        QFETCH(QString, initials);
        QCOMPARE(BrandHelper::extractInitials(provider), initials);
    }

    void monogramColour()
    {
        const BrandInfo a = BrandHelper::monogram(QStringLiteral("A"), QString());
        // The same text has to give the same colour on each run, so the exact value is fixed here.
        QCOMPARE(a.color.rgba(), 0xFF06B6D4u);
        QCOMPARE(a.bgColor.rgba(), 0xFFECFEFFu);
        // A monogram carries no dark colours of its own, which is why the dark values below have
        // to be derived.
        QVERIFY(!a.darkColor && !a.darkBgColor);
        QCOMPARE(*a.initials, QStringLiteral("A"));
        // Dark mode follows the luminance rule: this cyan is light enough to keep.
        QCOMPARE(a.getIconColor(true).rgba(), 0xF206B6D4u);
        QCOMPARE(a.getBackgroundColor(true).rgba(), 0x3306B6D4u);
    }

    void cachesDropTheOldestEntry()
    {
        const QString first = QStringLiteral("first text 0");
        BrandHelper::matchDef(first);
        QVERIFY(BrandHelper::isMatchDefCached(first, false));
        // The flag for generic rows is part of the cache key, because the same text can give
        // different rows with and without it.
        QVERIFY(!BrandHelper::isMatchDefCached(first, true));
        // Together with the first text this makes exactly cacheCapacity entries: the cache is
        // full, but nothing has been dropped.
        for (int i = 1; i < BrandHelper::cacheCapacity; ++i)
            BrandHelper::matchDef(QStringLiteral("text %1").arg(i));
        // This check must leave the first text the oldest entry, or the next insertion would drop
        // another one.
        QVERIFY(BrandHelper::isMatchDefCached(first, false));
        BrandHelper::matchDef(QStringLiteral("the 1025th"));
        QVERIFY(!BrandHelper::isMatchDefCached(first, false));
        // Only one entry goes for one insertion, so the second oldest is still there.
        QVERIFY(BrandHelper::isMatchDefCached(QStringLiteral("text 1"), false));

        const QString name = QStringLiteral("n0");
        BrandHelper::resolve(std::nullopt, name);
        QVERIFY(BrandHelper::isResolveCached(std::nullopt, name, std::nullopt, std::nullopt, std::nullopt));
        // Arguments are cached exactly as passed: none and the empty text differ.
        QVERIFY(!BrandHelper::isResolveCached(QString(), name, std::nullopt, std::nullopt, std::nullopt));
        // Runs up to and including the capacity, so that many new names follow "n0" and push it
        // out.
        for (int i = 1; i <= BrandHelper::cacheCapacity; ++i)
            BrandHelper::resolve(std::nullopt, QStringLiteral("n%1").arg(i));
        QVERIFY(!BrandHelper::isResolveCached(std::nullopt, name, std::nullopt, std::nullopt, std::nullopt));
        // Dropping an entry costs only time; the same answer is worked out again.
        QCOMPARE(describe(BrandHelper::resolve(std::nullopt, name)), QStringLiteral("monogram:N0"));
    }
};

QTEST_GUILESS_MAIN(BrandHelperTest)
#include "brand_helper_test.moc"
