/*
 * Checks the vault health report, the self-heal and the password rule, using records built in
 * place and hooks that replace the rescue copy, the master key and the breadcrumb client. examine
 * gives its rows in a fixed order: duplicates, key format, rescue copy, encryption, then three
 * password rows that appear when an unarchived record has a password. Failed rows take points from
 * 100. Several tests pick rows by index, so a changed order breaks them. selfHeal is judged by its
 * outcome and by whether the writer ran.
 */
#include "core/services/sync/vault_health_service.h"
#include "support/test_record_builder.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <stdexcept>

using R = TestRecordBuilder;

namespace {

const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// A distinct standard secret per number.
QString secret(int n)
{
    // n = 0 gives JBSWY3DPAAAAAAAA, 16 characters. n has to stay within 0 to 25: past Z the
    // character leaves the Base32 alphabet and the record would also count as a non-standard key.
    return QStringLiteral("JBSWY3DP") + QString(QChar(u'A' + n)).repeated(8);
}

// -1: no copy can be read; -2: reading fails; otherwise a copy of that many records.
VaultHealthHooks hooksWith(int rescueCopySize, bool keyHeld, QList<VaultHealthBreadcrumb>* breadcrumbs = nullptr)
{
    // A breadcrumb list is held by pointer and must outlive the service. Without one the hook
    // stays unset, and examine has to manage without it.
    VaultHealthHooks hooks;
    hooks.readRescueCopy = [rescueCopySize]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
        // Thrown inside a coroutine, so the error appears when the task is awaited and not when
        // the hook is called.
        if (rescueCopySize == -2)
            throw std::runtime_error("unreadable");
        if (rescueCopySize < 0)
            co_return std::nullopt;
        // The copy is one record repeated, unlike those under test. It can still pass because the
        // rescue row compares how many records there are, not which.
        co_return QList<TotpRecord>(rescueCopySize, R(1, QStringLiteral("copy")).build());
    };
    hooks.isMasterKeyHeld = [keyHeld] { return keyHeld; };
    if (breadcrumbs)
        hooks.addBreadcrumb = [breadcrumbs](const VaultHealthBreadcrumb& b) { breadcrumbs->append(b); };
    return hooks;
}

QString okPattern(const VaultHealthReport& report)
{
    // One sign per row: "++-+" is four rows of which the third, the rescue row, fails.
    QString pattern;
    for (const VaultHealthItem& item : report.items)
        pattern += item.ok ? QLatin1Char('+') : QLatin1Char('-');
    return pattern;
}

} // namespace

class VaultHealthServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void score_data();
    void score();
    void reportTexts();
    void encryptionRowSaysWhatIsSo_data();
    void encryptionRowSaysWhatIsSo();
    void noRescueCopyKept();
    void breadcrumbs();
    void selfHeal();
    void weakPassword_data();
    void weakPassword();
};

void VaultHealthServiceTest::score_data()
{
    QTest::addColumn<QList<TotpRecord>>("records");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("keyHeld");
    QTest::addColumn<int>("rescueCopy");
    // recordCount, duplicateGroups, nonStandardKeys, weak, reused, passwordOnly
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("score");

    const QList<TotpRecord> none;
    // With no records to keep, a missing copy is no fault and the rescue row passes. Just the
    // locked vault costs points: 100 - 15 = 85.
    QTest::newRow("empty, encrypted and locked") << none << true << false << -1 << QList<int>{0, 0, 0, 0, 0, 0} << "+++-" << 85;
    QTest::newRow("empty, encrypted and unlocked") << none << true << true << -1 << QList<int>{0, 0, 0, 0, 0, 0} << "++++" << 100;
    QTest::newRow("empty, not encrypted, key absent") << none << false << false << -1 << QList<int>{0, 0, 0, 0, 0, 0} << "++++" << 100;
    QTest::newRow("only records that hold nothing")
        << QList<TotpRecord>{R(1, "  "), R(2, "")} << false << false << -1 << QList<int>{0, 0, 0, 0, 0, 0} << "++++" << 100;

    // Secrets are compared without spaces and case, so 1, 2 and 3 form one group and 4 and 5
    // another. The cost is 15 per group, not per extra record: 100 - 2 * 15 = 70.
    QTest::newRow("duplicates across case and spaces")
        << QList<TotpRecord>{R(1, "a").secret("jbsw y3dp ehpk 3pxp"), R(2, "b").secret(kSecret), R(3, "c").secret(kSecret),
                             R(4, "d").secret(secret(1)), R(5, "e").secret(secret(1)), R(6, "f").secret(secret(2))}
        << false << false << 6 << QList<int>{6, 2, 0, 0, 0, 0} << "-+++" << 70;
    // "abc" is too short and the digit 1 is not in the Base32 alphabet. Padding with = is
    // accepted, and a record without a secret has no key to judge. Two keys at 15 each leave 70.
    QTest::newRow("non-standard keys")
        << QList<TotpRecord>{R(1, "short").secret("abc"), R(2, "padded").secret("JBSWY3DP=="), R(3, "digit one").secret("JBSWY3D1"),
                             R(4, "no secret").notes("n")}
        << false << false << 4 << QList<int>{4, 0, 2, 0, 0, 0} << "+-++" << 70;
    QTest::newRow("no rescue copy") << QList<TotpRecord>{R(1, "a").secret(kSecret)} << false << false << -1
                                    << QList<int>{1, 0, 0, 0, 0, 0} << "++-+" << 90;
    // One record in the copy against two in the vault costs 10. A read error in the next row costs
    // the same, while a copy with more records than the vault passes.
    QTest::newRow("rescue copy behind") << QList<TotpRecord>{R(1, "a").secret(kSecret), R(2, "b").secret(secret(1))} << false
                                        << false << 1 << QList<int>{2, 0, 0, 0, 0, 0} << "++-+" << 90;
    QTest::newRow("rescue copy unreadable") << QList<TotpRecord>{R(1, "a").secret(kSecret)} << false << false << -2
                                            << QList<int>{1, 0, 0, 0, 0, 0} << "++-+" << 90;
    QTest::newRow("rescue copy ahead") << QList<TotpRecord>{R(1, "a").secret(kSecret)} << true << true << 3
                                       << QList<int>{1, 0, 0, 0, 0, 0} << "++++" << 100;
    // The archived record's key still counts and costs 15, but its password does not. With no
    // other password there are no password rows, so the pattern has four signs.
    QTest::newRow("archived password left out of password lines")
        << QList<TotpRecord>{R(1, "a").secret("abc").password("123").archived()} << false << false << 1
        << QList<int>{1, 0, 1, 0, 0, 0} << "+-++" << 85;
    // Weak is 1: "PASSWORD" is a common password in any case. Reuse is 1: 5 and 6 share one, 7 is
    // archived, and " shared pw1" differs from "shared pw1" because passwords are not trimmed.
    // Password-only is 3: records 2, 3 and 4 have no secret. The spaces in 8 count as no password.
    // Together this takes 37 points.
    QTest::newRow("password lines")
        << QList<TotpRecord>{R(1, "strong").secret(kSecret).password("Passw0rd"),
                             R(2, "common").password("PASSWORD"),
                             R(3, "spaced").password(" shared pw1"),
                             R(4, "unspaced").password("shared pw1"),
                             R(5, "reuse a").secret(secret(1)).password("Abcdefgh1"),
                             R(6, "reuse b").secret(secret(2)).password("Abcdefgh1"),
                             R(7, "reuse c").secret(secret(3)).password("Abcdefgh1").archived(),
                             R(8, "blank password").secret(secret(4)).password("   ")}
        << false << false << 8 << QList<int>{8, 0, 0, 1, 1, 3} << "++++---" << 63;
    QTest::newRow("all password lines pass")
        << QList<TotpRecord>{R(1, "a").secret(kSecret).password("Abcdefgh1")} << true << true << 1
        << QList<int>{1, 0, 0, 0, 0, 0} << "+++++++" << 100;
    QList<TotpRecord> many;
    for (int i = 0; i < 8; ++i)
        many << R(i * 2 + 1, "x").secret(secret(i)) << R(i * 2 + 2, "y").secret(secret(i));
    // Eight groups at 15 would take 120 by themselves, so the score has to be cut off at 0.
    QTest::newRow("score floors at 0") << many << true << false << -1 << QList<int>{16, 8, 0, 0, 0, 0} << "-+--" << 0;
}

void VaultHealthServiceTest::score()
{
    QFETCH(QList<TotpRecord>, records);
    QFETCH(bool, encrypted);
    QFETCH(bool, keyHeld);
    QFETCH(int, rescueCopy);
    QFETCH(QList<int>, counts);
    QFETCH(QString, lines);
    QFETCH(int, score);

    const VaultHealthService service(hooksWith(rescueCopy, keyHeld));
    const VaultHealthReport report = QCoro::waitFor(service.examine(encrypted, false, records));
    const QList<int> got = {report.recordCount, report.duplicateGroups, report.nonStandardKeys,
                            report.weakPasswords, report.reusedPasswordGroups, report.passwordOnlyEntries};
    QCOMPARE(got, counts);
    QCOMPARE(okPattern(report), lines);
    // This match holds while keepsRescueCopy is left unset. On a device that keeps no copy the row
    // passes although rescueBackupInSync is false.
    QCOMPARE(report.rescueBackupInSync, lines.at(2) == QLatin1Char('+'));
    QCOMPARE(report.score, score);
}

void VaultHealthServiceTest::reportTexts()
{
    // Three records are enough to fail all seven rows. The "abc" secrets count as one duplicate
    // group and also as two non-standard keys; the third record has no secret and is the
    // password-only one. The first four rows take 15 + 30 + 10 + 15 = 70, and the password rows
    // use up the rest.
    const QList<TotpRecord> records = {
        R(1, "a").secret("abc").password("123456"), R(2, "b").secret("abc").password("123456"),
        R(3, "c").password("123456"),
    };
    const VaultHealthService service(hooksWith(-1, false));

    VaultHealthReport report = QCoro::waitFor(service.examine(true, false, records));
    QStringList got;
    for (const VaultHealthItem& item : report.items)
        got << item.title + QStringLiteral(": ") + item.description;
    QCOMPARE(got, (QStringList{
                      "Duplicate Credentials: 1 duplicate groups detected",
                      "Base32 & RFC Compliance: 2 non-standard keys found",
                      "Offline Rescue Backup: Rescue backup pending synchronization",
                      "End-to-End Encryption: Vault locked or key restricted",
                      "Weak Passwords: 3 weak passwords detected",
                      "Password Reuse: 1 reused password groups found",
                      "2FA Coverage: 1 password-only entries lack 2FA",
                  }));
    QCOMPARE(report.score, 0);

    report = QCoro::waitFor(service.examine(true, true, records));
    got.clear();
    for (const VaultHealthItem& item : report.items)
        got << item.title + QStringLiteral(": ") + item.description;
    QCOMPARE(got, (QStringList{
                      QStringLiteral("重复凭据检测: 检测到 1 组重复密钥，建议核对并精简"),
                      QStringLiteral("Base32 格式与算法规范: 检测到 2 项非标准或过短密钥"),
                      QStringLiteral("离线防卸载急救镜像: 离线镜像待同步更新，建议立即一键自愈"),
                      QStringLiteral("端到端加密保护: 保险库未解锁或密钥受限"),
                      QStringLiteral("弱密码排查: 检测到 3 项过短或弱密码，建议升级"),
                      QStringLiteral("密码复用检查: 检测到 1 组多账号复用相同密码"),
                      QStringLiteral("双因素保护覆盖率: 1 项仅保存密码的凭据尚未绑定 2FA"),
                  }));

    const QList<TotpRecord> healthy = {R(1, "a").secret(kSecret).password("Abcdefgh1")};
    const VaultHealthService unlocked(hooksWith(1, true));
    for (const bool zh : {false, true}) {
        report = QCoro::waitFor(unlocked.examine(true, zh, healthy));
        got.clear();
        for (const VaultHealthItem& item : report.items)
            got << item.description;
        if (zh) {
            QCOMPARE(got, (QStringList{
                              QStringLiteral("未检测到相同密钥的冗余重复项"),
                              QStringLiteral("所有令牌均符合 RFC 6238 行业安全规范"),
                              QStringLiteral("持久化加密急救镜像已完全同步"),
                              QStringLiteral("主密钥状态正常，数据受本地强加密保护"),
                              QStringLiteral("所有已保存密码均具备足够长度与复杂度"),
                              QStringLiteral("不同账号均使用独立密码，无撞库风险"),
                              QStringLiteral("全部密码凭据均已绑定 TOTP 动态口令保护"),
                          }));
        } else {
            QCOMPARE(got, (QStringList{
                              "No duplicate secrets found",
                              "All tokens comply with RFC 6238 standards",
                              "Rescue backup is fully synchronized",
                              "Master key active and secure",
                              "All saved passwords meet strength guidelines",
                              "No reused passwords across accounts",
                              "All password accounts have 2FA enabled",
                          }));
        }
    }
}

// The encryption row states the vault's encryption as the encryption tile does: a vault that is
// not encrypted (always so when signed out) reads "Not Enabled", never as an active master key.
void VaultHealthServiceTest::encryptionRowSaysWhatIsSo_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("keyHeld");
    QTest::addColumn<bool>("zh");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("informational");
    QTest::addColumn<int>("score");
    QTest::newRow("not encrypted") << false << false << false << "Not Enabled" << true << true << 100;
    QTest::newRow("not encrypted, zh") << false << false << true << QStringLiteral("未开启") << true << true << 100;
    QTest::newRow("not encrypted, key held") << false << true << false << "Not Enabled" << true << true << 100;
    QTest::newRow("locked") << true << false << false << "Vault locked or key restricted" << false << false << 85;
    QTest::newRow("locked, zh") << true << false << true << QStringLiteral("保险库未解锁或密钥受限") << false << false
                                << 85;
    QTest::newRow("unlocked") << true << true << false << "Master key active and secure" << true << false << 100;
}

void VaultHealthServiceTest::encryptionRowSaysWhatIsSo()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, keyHeld);
    QFETCH(bool, zh);
    QFETCH(QString, description);
    QFETCH(bool, ok);
    QFETCH(bool, informational);
    QFETCH(int, score);
    const VaultHealthService service(hooksWith(1, keyHeld));
    // One sound record and a copy of one record keep the other rows passing, so a score below 100
    // can come just from the encryption row: 100 - 15 = 85 when locked.
    const VaultHealthReport report = QCoro::waitFor(service.examine(encrypted, zh, {R(1, "a").secret(kSecret)}));
    const VaultHealthItem& row = report.items.at(3);
    QCOMPARE(row.title, zh ? QStringLiteral("端到端加密保护") : QStringLiteral("End-to-End Encryption"));
    QCOMPARE(row.description, description);
    QCOMPARE(row.ok, ok);
    QCOMPARE(row.informational, informational);
    QCOMPARE(report.score, score);
}

// A device that keeps no rescue copy (the desktop) has nothing to be out of step with: the
// rescue line says so, costs no points and leaves the report perfect; no copy is read.
void VaultHealthServiceTest::noRescueCopyKept()
{
    QList<VaultHealthBreadcrumb> crumbs;
    VaultHealthHooks hooks = hooksWith(-1, true, &crumbs);
    int reads = 0;
    // Counting the calls shows at the end that the reader was not started at all, rather than
    // started and its answer ignored.
    hooks.readRescueCopy = [&reads]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
        ++reads;
        co_return std::nullopt;
    };
    hooks.keepsRescueCopy = [] { return false; };
    const VaultHealthService service(hooks);
    for (const bool zh : {false, true}) {
        const VaultHealthReport report = QCoro::waitFor(service.examine(true, zh, {R(1, "a").secret(kSecret)}));
        const VaultHealthItem& row = report.items.at(2);
        QCOMPARE(row.description,
                 zh ? QStringLiteral("本设备不保存离线急救镜像")
                    : QStringLiteral("This device keeps no offline rescue copy"));
        // The row passes, yet rescueBackupInSync stays false, so code that reads that flag has to
        // look at rescueBackupKept as well.
        QVERIFY(row.ok && row.informational);
        QVERIFY(!report.rescueBackupKept);
        QVERIFY(!report.rescueBackupInSync);
        QCOMPARE(report.score, 100);
    }
    QCOMPARE(reads, 0);
    QCOMPARE(crumbs.last().message, QStringLiteral("Vault health examined: total=1, perfect=true"));
}

void VaultHealthServiceTest::breadcrumbs()
{
    QList<VaultHealthBreadcrumb> crumbs;
    const VaultHealthService service(hooksWith(-1, false, &crumbs));

    // Locked encrypted vault with nothing else wrong is still "perfect".
    QCoro::waitFor(service.examine(true, false, {}));
    QCOMPARE(crumbs.size(), 1);
    QCOMPARE(crumbs[0].message, QStringLiteral("Vault health examined: total=0, perfect=true"));
    QCOMPARE(crumbs[0].category, QStringLiteral("vault.health_check"));
    QCOMPARE(crumbs[0].level, VaultHealthBreadcrumb::Level::info);
    // Comparing the text also fixes the order of the keys. weak_keys carries the count of
    // non-standard keys, not of weak passwords: the "abc" secret below makes it 1 without any
    // password.
    QCOMPARE(crumbs[0].data.dump(), std::string(R"({"duplicates":0,"weak_keys":0,"rescue_sync":true})"));
    QCOMPARE(crumbs[0].timestamp.timeSpec(), Qt::UTC);
    QVERIFY(qAbs(crumbs[0].timestamp.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    QCoro::waitFor(service.examine(false, false, {R(1, "a").secret("abc")}));
    QCOMPARE(crumbs[1].message, QStringLiteral("Vault health examined: total=1, perfect=false"));
    QCOMPARE(crumbs[1].level, VaultHealthBreadcrumb::Level::warning);
    QCOMPARE(crumbs[1].data.dump(), std::string(R"({"duplicates":0,"weak_keys":1,"rescue_sync":false})"));

    // A failing crash-report client does not fail the check.
    VaultHealthHooks hooks = hooksWith(1, true);
    hooks.addBreadcrumb = [](const VaultHealthBreadcrumb&) { throw std::runtime_error("client down"); };
    const VaultHealthService failing(hooks);
    QCOMPARE(QCoro::waitFor(failing.examine(false, false, {R(1, "a").secret(kSecret)})).score, 100);
}

void VaultHealthServiceTest::selfHeal()
{
    QList<VaultHealthBreadcrumb> crumbs;
    VaultHealthHooks hooks = hooksWith(-1, false, &crumbs);
    // -1 cannot be a record count, so it marks that the writer has not run. The hook captures by
    // reference, which lets the test change writerAnswer after the service is built.
    qsizetype written = -1;
    bool writerAnswer = true;
    hooks.writeRescueCopy = [&](QList<TotpRecord> records) -> QCoro::Task<bool> {
        written = records.size();
        co_return writerAnswer;
    };
    const VaultHealthService service(hooks);

    // Record 2 has a name and no secret, and is still worth keeping: both records reach the
    // writer.
    QCOMPARE(QCoro::waitFor(service.selfHeal({R(1, "a").secret(kSecret), R(2, "b")})), VaultSelfHealOutcome::healed);
    QCOMPARE(written, 2);
    QCOMPARE(crumbs.size(), 1);
    QCOMPARE(crumbs[0].message, QStringLiteral("Self-heal triggered: syncRescueBackup result=true"));
    QCOMPARE(crumbs[0].category, QStringLiteral("vault.self_heal"));
    QCOMPARE(crumbs[0].level, VaultHealthBreadcrumb::Level::info);

    writerAnswer = false;
    QCOMPARE(QCoro::waitFor(service.selfHeal({R(1, "a")})), VaultSelfHealOutcome::failed);
    QCOMPARE(crumbs.last().message, QStringLiteral("Self-heal triggered: syncRescueBackup result=false"));

    // Nothing worth keeping is never written over the copy there is.
    written = -1;
    QCOMPARE(QCoro::waitFor(service.selfHeal({})), VaultSelfHealOutcome::nothingToHeal);
    QCOMPARE(QCoro::waitFor(service.selfHeal({R(1, "  "), R(2, "")})), VaultSelfHealOutcome::nothingToHeal);
    QCOMPARE(written, -1);

    // A device that keeps no copy has nothing to write.
    VaultHealthHooks desktop = hooks;
    desktop.keepsRescueCopy = [] { return false; };
    QCOMPARE(QCoro::waitFor(VaultHealthService(desktop).selfHeal({R(1, "a")})), VaultSelfHealOutcome::notKept);
    QCOMPARE(written, -1);

    // A failing writer answers at once, without a breadcrumb.
    hooks.writeRescueCopy = [](QList<TotpRecord>) -> QCoro::Task<bool> {
        throw std::runtime_error("disk full");
        // Not reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of the awaited task, and another path would be tested.
        co_return true;
    };
    const VaultHealthService failing(hooks);
    crumbs.clear();
    QCOMPARE(QCoro::waitFor(failing.selfHeal({R(1, "a")})), VaultSelfHealOutcome::failed);
    QVERIFY(crumbs.isEmpty());

    // No writer: nothing can be written.
    QCOMPARE(QCoro::waitFor(VaultHealthService().selfHeal({R(1, "a")})), VaultSelfHealOutcome::failed);
}

void VaultHealthServiceTest::weakPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("weak");

    // A password passes with at least 8 characters of two or more kinds (upper, lower, digit,
    // other) unless it is a common one. Seven characters fail even with all four kinds, while
    // "abcdefgh1" passes with two.
    QTest::newRow("8: upper, lower, digit") << "Abcdefg1" << false;
    QTest::newRow("9: lower and one digit") << "abcdefgh1" << false;
    QTest::newRow("9: upper only") << "ABCDEFGHI" << true;
    QTest::newRow("7 of every class") << "Ab1!xyz" << true;
    // Eight characters in upper and lower case would pass, so it is the common list, compared
    // without case, that makes this one weak.
    QTest::newRow("common, any case, 8") << "PassWord" << true;
    QTest::newRow("common digits, 9") << "123456789" << true;
    // The trailing space counts as the second kind; trimmed, this would be lower case alone and
    // weak.
    QTest::newRow("letters and a space") << "abcdefgh " << false;
    // Ideographs count as other, so these 8 characters are of one kind; the digit in the next row
    // adds the second.
    QTest::newRow("ideographs only") << QStringLiteral("中文密码中文密码") << true;
    QTest::newRow("ideographs and a digit") << QStringLiteral("中文密码中文密码1") << false;
    // Lower case means a to z here. The é falls under other and gives the word two kinds; taken as
    // lower case it would make the word weak.
    QTest::newRow("accented lower letters are other") << QStringLiteral("abcdéfgh") << false;
}

void VaultHealthServiceTest::weakPassword()
{
    QFETCH(QString, password);
    QFETCH(bool, weak);
    QCOMPARE(VaultHealthService::isWeakPassword(password), weak);
}

// Creates a QCoreApplication without a display, which QCoro::waitFor needs for its event loop. The
// .moc include follows because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(VaultHealthServiceTest)
#include "vault_health_service_test.moc"
