/*
 * Checks how TotpMergeEngine brings the records of a device and of a server into one list. The
 * cases go from the text forms used for comparison, through the choice of a partner for each local
 * record, to the duplicate test and the joining of two duplicates. evaluateMerge and mergeCarried
 * return a plan whose merged list is the new local state, while toCreate, toUpdate and
 * remoteIdsToDelete are the work left for the server. Records come from TestRecordBuilder, and a
 * field that a case doesn't set is part of what it tests. Tests share only constants and helpers,
 * so they don't depend on one another's order.
 */
#include "core/services/sync/totp_merge_engine.h"
#include "support/test_record_builder.h"

#include <QTest>

using R = TestRecordBuilder;

namespace {

// Both constants are already in normal form, upper case without spaces, so kSecret can also serve
// as the expected result of normalizeSecret.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString kOtherSecret = QStringLiteral("GEZDGNBVGY3TQOJQ");
// Used as the id of records the server has not numbered yet. It equals no remote id in these
// tests, so a record carrying it can pair only by content.
const qint64 kTempId = 1734000000000000LL;

// Keeps the order of the list, so comparing the result checks the order of a plan as well as its
// contents.
QList<qint64> idsOf(const QList<TotpRecord>& records)
{
    QList<qint64> ids;
    for (const TotpRecord& r : records)
        ids << r.id();
    return ids;
}

QStringList namesOf(const QList<TotpRecord>& records)
{
    QStringList names;
    for (const TotpRecord& r : records)
        names << r.name();
    return names;
}

// Which side a field group came from: 'L' local, 'R' remote, '-' none.
char sideOf(const std::optional<QString>& value, const QString& local, const QString& remote)
{
    if (!value)
        return '-';
    if (*value == local)
        return 'L';
    if (*value == remote)
        return 'R';
    return '?';
}

// The empty check has to come first, because both key functions call first(), which needs a
// non-empty list. Only the first element is looked at, which is enough as each side adds at most
// one entry.
template <typename List>
char listSide(const List& list, const QString& local, const QString& remote, QString (*keyOf)(const List&))
{
    return list.isEmpty() ? '-' : sideOf(keyOf(list), local, remote);
}

QString firstFieldName(const QList<VaultCustomField>& fields)
{
    return fields.first().name();
}

QString firstCredential(const QList<PasskeyCredential>& passkeys)
{
    return passkeys.first().credentialId;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. A new table therefore needs both
// declarations, with matching names.
class TotpMergeEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void normalForms_data();
    void normalForms();

    void mergeCases_data();
    void mergeCases();

    void fallbackPicksAmongSameSecret_data();
    void fallbackPicksAmongSameSecret();
    void fallbackAmongManySharingOneSecret();
    void unpairedRecords();
    void deletedIdsLeaveBothSides();
    void fallbackWithoutSecret();
    void neverSavedIdsDoNotPairById();
    void carriedRecordsPairBySecretOnly();

    void duplicates_data();
    void duplicates();
    void duplicatesByBrand_data();
    void duplicatesByBrand();
    void brandKey_data();
    void brandKey();

    void joinKeepsNewerValuesAndServerId();
    void joinNotes_data();
    void joinNotes();
    void joinPasskeys();
};

// The kind column selects the function under test, so one table serves three normalizers. Secrets
// lose all inner white space and become upper case, while plain text is only trimmed at the ends
// and lowered.
void TotpMergeEngineTest::normalForms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("secret grouped lower case") << "secret" << "jbsw y3dp\t ehpk\n3pxp" << kSecret;
    QTest::newRow("secret blank") << "secret" << "   " << "";
    QTest::newRow("text trimmed lower") << "text" << "  Alice@Example.COM  " << "alice@example.com";
    QTest::newRow("domain bare host") << "domain" << " WWW.GitHub.com/login " << "github.com";
    QTest::newRow("domain http with port") << "domain" << "http://www.example.org:8080/a?b" << "example.org";
    QTest::newRow("domain inner www kept") << "domain" << "https://mail.www.example.org" << "mail.www.example.org";
    QTest::newRow("domain blank") << "domain" << "  " << "";
    // The bracket of the IPv6 host is never closed, so there is no host to read. The result is an
    // empty string, the same as for blank input.
    QTest::newRow("domain unparsable") << "domain" << "http://[::1" << "";
}

void TotpMergeEngineTest::normalForms()
{
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    if (kind == QLatin1String("secret"))
        QCOMPARE(TotpMergeEngine::normalizeSecret(input), expected);
    else if (kind == QLatin1String("text"))
        QCOMPARE(TotpMergeEngine::normalizeText(input), expected);
    else
        QCOMPARE(TotpMergeEngine::extractDomain(input), expected);
    // A missing value normalizes to an empty string, so callers can test for "no secret" or "no
    // domain" with isEmpty() alone, whether the field is unset or blank.
    QCOMPARE(TotpMergeEngine::normalizeSecret(std::nullopt), QString());
    QCOMPARE(TotpMergeEngine::extractDomain(std::nullopt), QString());
}

// One local record paired with one remote record; every field group carries a side mark so
// that one row checks where each group of the merged record came from.
void TotpMergeEngineTest::mergeCases_data()
{
    QTest::addColumn<qint64>("localTime");  // -1: no time
    QTest::addColumn<qint64>("remoteTime"); // -1: no time
    QTest::addColumn<bool>("byId");
    QTest::addColumn<bool>("localExtras");
    QTest::addColumn<bool>("remoteExtras");
    // content, flags, folder, customFields, passkeys, unknownEnvelopeFields, bookkeeping
    QTest::addColumn<QString>("sides");
    QTest::addColumn<bool>("toUpdate");

    QTest::newRow("local later, by id") << 200LL << 100LL << true << true << true << "LLLLLLL" << true;
    // Two adjacent literals form one string of seven letters. The winning local record keeps its
    // own extras, and the merged record still takes the server's id, although the local one had a
    // temporary id.
    QTest::newRow("local later, by secret") << 200LL << 100LL << false << true << false << "LL" "LLLLL" << true;
    // A side with a time beats a side without one. The local record wins without extras, and the
    // remote's folder, fields, passkeys and envelope are not filled in, so all four groups end up
    // empty.
    QTest::newRow("only local has a time") << 100LL << -1LL << true << false << true << "LL----L" << true;
    QTest::newRow("remote later, by id") << 100LL << 200LL << true << true << true << "RRRRRRR" << false;
    // For a pair made by id, a newer remote without folder, custom fields or passkeys clears the
    // local ones. The unknown envelope fields are the exception: the local ones survive, hence the
    // single L near the end.
    QTest::newRow("remote later, by id, remote bare") << 100LL << 200LL << true << true << false << "RR---LR" << false;
    QTest::newRow("remote later, by secret") << 100LL << 200LL << false << true << true << "RRRRRRR" << false;
    // Same times and extras as the row with "RR---LR", but paired by secret. Here the remote's
    // empty groups clear nothing, and the local folder, custom fields and passkeys stay.
    QTest::newRow("remote later, by secret, remote bare") << 100LL << 200LL << false << true << false << "RRLLLLR" << false;
    // On a tie the remote gives content and bookkeeping, but the local flags and extras are kept.
    // Nothing is uploaded, since the content is already the server's.
    QTest::newRow("equal times") << 100LL << 100LL << true << true << true << "RLLLLLR" << false;
    // The tie favours local extras only where they exist. With a bare local record the remote's
    // fill the gaps, while the flags remain local.
    QTest::newRow("equal times, local bare") << 100LL << 100LL << true << false << true << "RLRRRRR" << false;
    // A missing local time differs from a tie in one group: the flags now come from the remote.
    // Local extras are still kept, even though the pair was made by id.
    QTest::newRow("only remote has a time") << -1LL << 100LL << true << true << true << "RRLLLLR" << false;
    QTest::newRow("only remote has a time, local bare") << -1LL << 100LL << false << false << true << "RRRRRRR" << false;
    QTest::newRow("no times") << -1LL << -1LL << true << true << true << "RLLLLLR" << false;
    // Without any time the outcome is that of equal times, "RLRRRRR" for a bare local record, also
    // when the pair is made by secret.
    QTest::newRow("no times, local bare") << -1LL << -1LL << false << false << true << "RLRRRRR" << false;
}

void TotpMergeEngineTest::mergeCases()
{
    QFETCH(qint64, localTime);
    QFETCH(qint64, remoteTime);
    QFETCH(bool, byId);
    QFETCH(bool, localExtras);
    QFETCH(bool, remoteExtras);
    QFETCH(QString, sides);
    QFETCH(bool, toUpdate);

    // Paired by id even with different secrets; by secret across letter case and spaces.
    R local(byId ? 7 : kTempId, QStringLiteral("local-name"));
    // Archived and favorite are set the opposite way round on the remote, and the sync versions
    // are 3 and 9, so each value alone tells which side it came from.
    local.secret(kSecret).issuer(QStringLiteral("LocalIssuer")).archived(true).favorite(false)
        .payload(QStringLiteral("local-payload")).syncVersion(3);
    R remote(7, QStringLiteral("remote-name"));
    remote.secret(byId ? kOtherSecret : QStringLiteral("jbsw y3dp ehpk 3pxp")).issuer(QStringLiteral("RemoteIssuer"))
        .archived(false).favorite(true).payload(QStringLiteral("remote-payload")).syncVersion(9);
    if (localExtras) {
        local.folder(QStringLiteral("L")).customField(QStringLiteral("L"), QStringLiteral("1"))
            .passkey(QStringLiteral("L")).envelope("L", 1);
    }
    if (remoteExtras) {
        remote.folder(QStringLiteral("R")).customField(QStringLiteral("R"), QStringLiteral("2"))
            .passkey(QStringLiteral("R")).envelope("R", 2);
    }
    // A row value of -1 leaves the record without any time. Passing it to the builder would set a
    // time instead of leaving it out.
    if (localTime >= 0)
        local.updated(localTime);
    if (remoteTime >= 0)
        remote.created(remoteTime); // the creation time counts when no update time exists

    // The arguments are the local records, the ids deleted on this device, the ids known from an
    // earlier sync, the ids the server reports as deleted, and the remote records. The id 7 counts
    // as synced here, which makes no difference to a record that has a partner.
    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge({local}, {}, {7}, {}, {remote});
    QCOMPARE(plan.merged.size(), 1);
    QVERIFY(plan.toCreate.isEmpty());
    QVERIFY(plan.remoteIdsToDelete.isEmpty());
    const TotpRecord m = plan.merged.first();
    // The server's id wins in every row, including those where the content is local, because an
    // update has to name the record the server already holds.
    QCOMPARE(m.id(), 7);
    QCOMPARE(plan.toUpdate.size(), toUpdate ? 1 : 0);
    if (toUpdate)
        QCOMPARE(plan.toUpdate.first().id(), 7);

    const auto l = QStringLiteral("L");
    const auto r = QStringLiteral("R");
    QString got;
    got += sideOf(m.name(), QStringLiteral("local-name"), QStringLiteral("remote-name"));
    // Name, issuer and secret form one group. If the name came from the local side the others must
    // too, as mixing them would attach a label to the wrong secret.
    if (got.back() == QLatin1Char('L')) {
        QCOMPARE(m.secret(), kSecret);
        QCOMPARE(m.issuer(), QStringLiteral("LocalIssuer"));
    } else {
        QCOMPARE(m.issuer(), QStringLiteral("RemoteIssuer"));
    }
    // Local is archived and not favorite, remote is favorite and not archived. The two letters are
    // read in opposite directions and must agree, which proves that both flags moved together.
    const char archivedSide = m.isArchived() ? 'L' : 'R';
    const char favoriteSide = m.isFavorite() ? 'R' : 'L';
    QCOMPARE(archivedSide, favoriteSide);
    got += archivedSide;
    got += sideOf(m.folder(), l, r);
    got += listSide(m.customFields(), l, r, &firstFieldName);
    got += listSide(m.passkeys(), l, r, &firstCredential);
    const Json& envelope = m.unknownEnvelopeFields();
    got += envelope.empty() ? '-' : (envelope.contains("L") ? 'L' : 'R');
    // The sync version and the encrypted payload must come from the same record, so their sides
    // are compared before one letter stands for both.
    QCOMPARE(m.syncVersion() == 3 ? 'L' : 'R', m.encryptedPayload() == QStringLiteral("local-payload") ? 'L' : 'R');
    got += m.syncVersion() == 3 ? 'L' : 'R';
    QCOMPARE(got, sides);
}

void TotpMergeEngineTest::fallbackPicksAmongSameSecret_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<qint64>("expectedPartner");

    // Remotes: 11 "alice" at GitHub, 12 "bob" at GitLab, 13 claimed by id by another local.
    QTest::newRow("name match, no issuer") << " BOB " << "" << 12LL;
    QTest::newRow("name and issuer match") << "bob" << "gitlab" << 12LL;
    // The pass over name and issuer finds nothing, because "other" is not "gitlab". The duplicate
    // test then accepts 12, since equal secrets with equal names are enough for it.
    QTest::newRow("name match, issuer differs: duplicate test") << "bob" << "Other" << 12LL;
    // The issuer must name no brand: "x" alone would be Twitter's and veto the pair.
    QTest::newRow("duplicate test only") << "bo" << "zq" << 12LL;
    // Sharing the secret is enough to pair even when name and issuer fit nobody. The first free
    // candidate in the server's order is taken, which is 11 as 13 is already used.
    QTest::newRow("nothing fits: first") << "carol" << "Other" << 11LL;
}

void TotpMergeEngineTest::fallbackPicksAmongSameSecret()
{
    QFETCH(QString, name);
    QFETCH(QString, issuer);
    QFETCH(qint64, expectedPartner);

    R local(kTempId, name);
    local.secret(kSecret).updated(500);
    // An empty column means that the issuer stays unset, which lets the name alone decide.
    if (!issuer.isEmpty())
        local.issuer(issuer);
    // Has the id of remote 13 but another secret. It pairs by id and so takes that remote away
    // from the record under test.
    const TotpRecord claimer = R(13, QStringLiteral("zed")).secret(kOtherSecret).updated(5);
    const QList<TotpRecord> remotes = {
        R(13, QStringLiteral("bob")).secret(kSecret).issuer(QStringLiteral("GitLab")).updated(1),
        R(11, QStringLiteral("alice")).secret(kSecret).issuer(QStringLiteral("GitHub")).updated(1),
        R(12, QStringLiteral("bob")).secret(kSecret).issuer(QStringLiteral("GitLab")).updated(1),
    };
    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge({claimer, local}, {}, {}, {}, remotes);
    // Updates follow the order of the local records, so the claimer comes first. Both locals are
    // later than their partners, whose time is 1, and therefore both are uploaded.
    QCOMPARE(idsOf(plan.toUpdate), (QList<qint64>{13, expectedPartner}));
    QCOMPARE(plan.merged.size(), 3);
    QCOMPARE(plan.merged[1].id(), expectedPartner);
    // The name is stored as the user wrote it: " BOB " is normalized for the comparison only, not
    // in the result.
    QCOMPARE(plan.merged[1].name(), name);
}

void TotpMergeEngineTest::fallbackAmongManySharingOneSecret()
{
    // Server records and newer local copies that share one secret (in case and space
    // variants), with names and issuers that equal, contain or miss one another and brands;
    // a few without a secret. Each local's partner must be the one the rule picks when it
    // reads every unreserved candidate in order.
    static const QStringList first = {"ann", "anna", "joanna", "bob", "bobby", "cy", "dee", "ed", "fred"};
    static const QStringList second = {"alpha", "alphabet", "gamma", "gam", "omega", "mega", "zeta", "eta", "pi"};
    // Builds a varied but repeatable record from an index. The first word depends on i modulo 9,
    // and adding i / 9 shifts the second word in each block of nine, so 81 names differ before
    // they repeat: 0 and 81 both give "ann.alpha".
    const auto make = [](qint64 id, int i, qint64 time) {
        R r(id, first[(i * 7) % 9] + QLatin1Char('.') + second[(i * 5 + i / 9) % 9]);
        if (i % 3 == 0)
            r.issuer(i % 2 ? QStringLiteral("GitHub") : second[(i / 3) % 9].toUpper());
        else if (i % 7 != 2)
            r.issuer(second[(i * 2 + i / 4) % 9] + QLatin1Char(' ') + first[i % 9]);
        // These records have a password and notes but no secret, so they go through the stricter
        // pairing for records without one. Their notes are "a" or "b", which lets some pairs fail
        // on the notes alone.
        if (i % 13 == 6)
            r.password(QStringLiteral("pw")).notes(i % 2 ? QStringLiteral("a") : QStringLiteral("b"));
        else
            r.secret(i % 2 ? QStringLiteral("jbsw y3dp ehpk 3pxp") : kSecret);
        r.updated(time);
        return TotpRecord(r);
    };
    QList<TotpRecord> remotes;
    // Ids start at 1, because 0 counts as no id. They never equal the local ids, so nothing here
    // pairs by id.
    for (int i = 0; i < 90; ++i)
        remotes.append(make(i + 1, i, 100));
    QList<TotpRecord> locals;
    // The time 500 is later than the remotes' 100, so every pair shows up in toUpdate and the list
    // of ids reveals each partner chosen.
    for (int i = 0; i < 70; ++i)
        locals.append(make(kTempId + i, i * 3 + 200, 500));

    // Holds the positions of remotes already taken. From here on the test works out the expected
    // partners by a plain search over all candidates, independent of how the engine finds them.
    QSet<qsizetype> matched;
    QList<qint64> expectedUpdated;
    QList<qint64> expectedCreated;
    for (const TotpRecord& local : locals) {
        const QString secret = TotpMergeEngine::normalizeSecret(local.secret());
        QList<qsizetype> candidates;
        for (qsizetype i = 0; i < remotes.size(); ++i) {
            // Without a secret both sides normalize to an empty string, so such a local record
            // sees only remotes that have no secret either.
            if (!matched.contains(i) && TotpMergeEngine::normalizeSecret(remotes[i].secret()) == secret)
                candidates.append(i);
        }
        qsizetype pick = -1;
        if (secret.isEmpty()) {
            for (const qsizetype i : std::as_const(candidates)) {
                const QString a = TotpMergeEngine::normalizeText(local.notes());
                const QString b = TotpMergeEngine::normalizeText(remotes[i].notes());
                // Without a secret the duplicate test alone is not enough. The notes must also
                // agree, where blank notes on either side count as agreeing: "a" fits "a" or
                // nothing, but not "b".
                if (TotpMergeEngine::areRecordsDuplicate(local, remotes[i]) && (a.isEmpty() || b.isEmpty() || a == b)) {
                    pick = i;
                    break;
                }
            }
        } else if (candidates.size() == 1) {
            // A single candidate with the same secret is taken without looking at name or issuer.
            pick = candidates.first();
        } else if (!candidates.isEmpty()) {
            const QString name = TotpMergeEngine::normalizeText(local.name());
            const QString issuer = TotpMergeEngine::normalizeText(local.issuer());
            for (const qsizetype i : std::as_const(candidates)) {
                // The check for pick < 0 keeps the first match in server order. An empty local
                // issuer matches any issuer, but a set one must be equal.
                if (pick < 0 && TotpMergeEngine::normalizeText(remotes[i].name()) == name
                    && (issuer.isEmpty() || TotpMergeEngine::normalizeText(remotes[i].issuer()) == issuer))
                    pick = i;
            }
            // Has an effect only if no candidate matched by name and issuer. The two loops must
            // stay separate: in one loop, an early loose match would beat a later exact one.
            for (const qsizetype i : std::as_const(candidates)) {
                if (pick < 0 && TotpMergeEngine::areRecordsDuplicate(local, remotes[i]))
                    pick = i;
            }
            // With a secret there is always a partner while any candidate is free, so such a
            // record is created only when the candidates have run out.
            if (pick < 0)
                pick = candidates.first();
        }
        if (pick < 0) {
            expectedCreated.append(local.id());
        } else {
            // Reserving the remote makes the order of the locals matter, because a later record
            // can no longer get it. The engine has to go through them in the same order for the
            // lists to agree.
            matched.insert(pick);
            expectedUpdated.append(remotes[pick].id());
        }
    }
    // Guards the generated data, not the engine. 65 locals with a secret meet 83 such remotes and
    // all find a partner, so only the 5 locals without one can be created. Fewer than 2 would
    // leave that path barely tested.
    QVERIFY(expectedCreated.size() >= 2 && expectedCreated.size() < 20);

    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge(locals, {}, {}, {}, remotes);
    QCOMPARE(idsOf(plan.toUpdate), expectedUpdated);
    QCOMPARE(idsOf(plan.toCreate), expectedCreated);
    // Each pair turns two records into one, so the merged list is shorter than both inputs
    // together by the number of pairs.
    QCOMPARE(plan.merged.size(), locals.size() + remotes.size() - expectedUpdated.size());
}

void TotpMergeEngineTest::unpairedRecords()
{
    const QList<TotpRecord> locals = {
        R(kTempId, QStringLiteral("new here")).secret(kSecret),
        R(21, QStringLiteral("deleted elsewhere")).secret(kOtherSecret),
        R(22, QStringLiteral("never uploaded")).password(QStringLiteral("pw1")),
        R(0, QStringLiteral("   ")), // holds nothing
    };
    const QList<TotpRecord> remotes = {
        R(31, QStringLiteral("server b")).secret(QStringLiteral("MFRGGZDF")),
        R(30, QStringLiteral("server a")).secret(QStringLiteral("MFRGGZDFMZTWQ2LK")),
        R(32, QStringLiteral("  ")), // holds nothing
    };
    // The id 21 was synced before and is now missing on the server, so it is dropped as deleted
    // elsewhere. The id 22 was never synced, so it is uploaded although it does not have a
    // temporary id.
    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge(locals, {}, {21, 31}, {}, remotes);
    QCOMPARE(namesOf(plan.toCreate), (QStringList{"new here", "never uploaded"}));
    QVERIFY(plan.toUpdate.isEmpty());
    // Surviving locals come first, then unpaired remotes in the order the server sent them, which
    // is why 31 stands before 30. The id 31 was synced but is missing locally, and it still comes
    // back from the server.
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{kTempId, 22, 31, 30}));
}

// Records the device brings into an account (its own, or another account's) pair with what the
// account's merge gives by secret, even with a record the account's own local copy has already
// paired with, and never by id; one of them twice goes up once.
void TotpMergeEngineTest::carriedRecordsPairBySecretOnly()
{
    const QString third = QStringLiteral("MFRGGZDFMZTWQ2LK");
    const QList<TotpRecord> own = {R(30, QStringLiteral("A own")).secret(kSecret).updated(100)};
    const QList<TotpRecord> remotes = {R(30, QStringLiteral("A")).secret(kSecret).updated(100),
                                       R(31, QStringLiteral("B")).secret(kOtherSecret).updated(100)};
    // Both copies of A have the time 100, so this merge queues no update. Whatever is in toUpdate
    // after mergeCarried must therefore come from the carried records.
    const TotpMergePlan accounts = TotpMergeEngine::evaluateMerge(own, {}, {30, 31}, {}, remotes);
    QVERIFY(accounts.toCreate.isEmpty());

    const QList<TotpRecord> carried = {
        // Another account's copy of A, under that account's id (which happens to be B's here).
        R(31, QStringLiteral("A from W")).secret(kSecret).updated(50),
        // B, newer here: its content goes up as an update of the account's B.
        R(kTempId, QStringLiteral("B edited")).secret(kOtherSecret).updated(200),
        // Not in the account: created once, though the device holds it twice.
        R(kTempId + 1, QStringLiteral("C")).secret(third).updated(100),
        R(kTempId + 2, QStringLiteral("C again")).secret(third).updated(100),
        R(kTempId + 3, QStringLiteral("no secret")).password(QStringLiteral("pw")),
    };
    // Takes the finished plan as its base, so this call has to follow evaluateMerge. A carried
    // record may pair with any merged record, and "C again" pairs with the "C" added just before
    // it.
    const TotpMergePlan plan = TotpMergeEngine::mergeCarried(accounts, carried);
    QCOMPARE(namesOf(plan.toCreate), (QStringList{"C", "no secret"}));
    QCOMPARE(namesOf(plan.toUpdate), QStringList{"B edited"});
    QCOMPARE(idsOf(plan.toUpdate), QList<qint64>{31});
    // "A from W" has the id 31 but ends up with 30, because its secret is that of A. Pairing it by
    // id would have mixed it into B.
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{30, 31, kTempId + 1, kTempId + 3}));
    // The older copy from W leaves the account's A as its own merge made it.
    QCOMPARE(plan.merged.first().name(), accounts.merged.first().name());
}

void TotpMergeEngineTest::deletedIdsLeaveBothSides()
{
    const QList<TotpRecord> locals = {
        R(40, QStringLiteral("deleted here")).secret(kSecret),
        R(41, QStringLiteral("deleted on server")).secret(kOtherSecret),
        R(42, QStringLiteral("kept")).secret(QStringLiteral("MFRGGZDF")),
    };
    const QList<TotpRecord> remotes = {
        R(40, QStringLiteral("deleted here")).secret(kSecret),
        R(0, QStringLiteral("no id")).secret(QStringLiteral("MZXW6YTB")),
        R(40, QStringLiteral("again")).secret(kSecret),
        R(43, QStringLiteral("server only")).secret(QStringLiteral("ONSWG4TF")),
    };
    // Deleting 0 sends nothing to the server, as it names no stored record, yet the remote with id
    // 0 is left out of the merged list too.
    const TotpMergePlan plan = TotpMergeEngine::evaluateMerge(locals, {40, 0}, {40, 41, 42}, {41}, remotes);
    // The server lists 40 twice, but its deletion is requested once.
    QCOMPARE(plan.remoteIdsToDelete, (QList<qint64>{40}));
    // 42 has no partner and was synced, so the server deleted it too.
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{43}));
    QVERIFY(plan.toCreate.isEmpty());
}

void TotpMergeEngineTest::fallbackWithoutSecret()
{
    // The two locals differ in id and notes: one was never uploaded, the other has an id that
    // counts as synced in the last case below.
    const TotpRecord pwLocal = R(kTempId, QStringLiteral("Bob")).password(QStringLiteral("pw")).notes(QStringLiteral("n1"));
    const TotpRecord syncedLocal = R(50, QStringLiteral("Bob")).password(QStringLiteral("pw"));

    // Same name, no context on either side, notes fit: paired.
    TotpMergePlan plan = TotpMergeEngine::evaluateMerge(
        {pwLocal}, {}, {}, {}, {R(51, QStringLiteral("bob ")).password(QStringLiteral("pw")).notes(QStringLiteral(" N1"))});
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{51}));
    QVERIFY(plan.toCreate.isEmpty());

    // Notes on both sides that differ: not the same entry.
    plan = TotpMergeEngine::evaluateMerge(
        {pwLocal}, {}, {}, {}, {R(51, QStringLiteral("bob")).password(QStringLiteral("pw")).notes(QStringLiteral("n2"))});
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{kTempId, 51}));
    QCOMPARE(plan.toCreate.size(), 1);

    // A remote with a secret is no candidate for a record without one.
    plan = TotpMergeEngine::evaluateMerge(
        {pwLocal}, {}, {}, {}, {R(51, QStringLiteral("bob")).password(QStringLiteral("pw")).secret(kSecret)});
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{kTempId, 51}));

    // A synced record without a secret never pairs by content: the server dropped it.
    plan = TotpMergeEngine::evaluateMerge(
        {syncedLocal}, {}, {50}, {}, {R(52, QStringLiteral("bob")).password(QStringLiteral("pw"))});
    QCOMPARE(idsOf(plan.merged), (QList<qint64>{52}));
}

void TotpMergeEngineTest::neverSavedIdsDoNotPairById()
{
    // Two unrelated records that both carry id 0 must not be folded into one.
    const TotpRecord local = R(0, QStringLiteral("mine")).secret(kSecret).updated(100);
    const TotpRecord remote = R(0, QStringLiteral("theirs")).secret(kOtherSecret).updated(200);
    TotpMergePlan plan = TotpMergeEngine::evaluateMerge({local}, {}, {}, {}, {remote});
    QCOMPARE(namesOf(plan.merged), (QStringList{"mine", "theirs"}));
    QCOMPARE(namesOf(plan.toCreate), (QStringList{"mine"}));

    // An id-0 remote can still pair by secret, once.
    const TotpRecord sameSecret = R(0, QStringLiteral("theirs")).secret(kSecret).updated(200);
    // The remote with the same secret is used up by the pair and does not appear again. The other
    // "theirs" stays on its own, and the secret checked below tells the two apart.
    plan = TotpMergeEngine::evaluateMerge({local}, {}, {}, {}, {sameSecret, remote});
    QCOMPARE(namesOf(plan.merged), (QStringList{"theirs", "theirs"}));
    QCOMPARE(plan.merged[1].secret(), kOtherSecret);
}

void TotpMergeEngineTest::duplicates_data()
{
    QTest::addColumn<TotpRecord>("a");
    QTest::addColumn<TotpRecord>("b");
    QTest::addColumn<bool>("expected");

    // An equal id settles the question before any other field is compared, even though only one
    // side has a secret.
    QTest::newRow("same non-zero id") << TotpRecord(R(5, "a")) << TotpRecord(R(5, "b").secret(kSecret)) << true;
    QTest::newRow("both id 0 is no id") << TotpRecord(R(0, "a").secret(kSecret)) << TotpRecord(R(0, "b").secret(kOtherSecret)) << false;
    // The empty credential id comes first on one side, so the search must skip it and go on to
    // "c1". The next case shows that two empty ids prove nothing.
    QTest::newRow("shared passkey")
        << TotpRecord(R(1, "a").passkey("").passkey("c1")) << TotpRecord(R(2, "b").passkey("c1")) << true;
    QTest::newRow("empty credential ids do not match")
        << TotpRecord(R(1, "a").passkey("")) << TotpRecord(R(2, "b").passkey("")) << false;

    QTest::newRow("secrets equal, names differ in case and spaces")
        << TotpRecord(R(1, " Alice ").secret("jbsw y3dp ehpk 3pxp")) << TotpRecord(R(2, "alice").secret(kSecret)) << true;
    QTest::newRow("secrets differ")
        << TotpRecord(R(1, "alice").secret(kSecret)) << TotpRecord(R(2, "alice").secret(kOtherSecret)) << false;
    // A shared secret is not enough for this test: name or issuer must fit too. Pairing in
    // evaluateMerge is looser and can still join such records.
    QTest::newRow("secrets equal, issuers and names differ")
        << TotpRecord(R(1, "alice").secret(kSecret).issuer("Alpha")) << TotpRecord(R(2, "bob").secret(kSecret).issuer("Beta")) << false;
    // "alice@x" contains "alice", which outweighs the different issuers. Containment is accepted
    // only together with equal secrets; the case of "alice" and "alicia" below needs equal names.
    QTest::newRow("secrets equal, names contain each other")
        << TotpRecord(R(1, "alice").secret(kSecret).issuer("Alpha")) << TotpRecord(R(2, "alice@x").secret(kSecret).issuer("Beta")) << true;
    QTest::newRow("secrets equal, issuer contained")
        << TotpRecord(R(1, "alice").secret(kSecret).issuer("Alpha Bank")) << TotpRecord(R(2, "bob").secret(kSecret).issuer("alpha")) << true;

    QTest::newRow("one secret, same name and issuer")
        << TotpRecord(R(1, "Alice").secret(kSecret).issuer("Alpha")) << TotpRecord(R(2, "alice").issuer("alpha")) << true;
    QTest::newRow("one secret, same name and domain")
        << TotpRecord(R(1, "alice").website("www.alpha.io")) << TotpRecord(R(2, "alice").secret(kSecret).website("https://alpha.io/x")) << true;
    // The context may come from different fields: the issuer "alpha" is found inside the domain
    // "alpha.io".
    QTest::newRow("one secret, domain contains issuer")
        << TotpRecord(R(1, "alice").issuer("Alpha")) << TotpRecord(R(2, "alice").secret(kSecret).website("alpha.io")) << true;
    // With a secret on only one side, an equal name needs some shared context. Two bare records
    // without any secret are judged more loosely and do match on the name.
    QTest::newRow("one secret, same name, no context")
        << TotpRecord(R(1, "alice")) << TotpRecord(R(2, "alice").secret(kSecret)) << false;
    QTest::newRow("one secret, empty names")
        << TotpRecord(R(1, "").issuer("Alpha")) << TotpRecord(R(2, "").secret(kSecret).issuer("Alpha")) << false;

    QTest::newRow("no secrets, same name, no context")
        << TotpRecord(R(1, "alice").password("pw")) << TotpRecord(R(2, "ALICE").notes("n")) << true;
    QTest::newRow("no secrets, passwords differ")
        << TotpRecord(R(1, "alice").password("pw")) << TotpRecord(R(2, "alice").password("pw2")) << false;
    // Passwords are compared exactly, because a space can be part of one. Names and issuers are
    // trimmed first.
    QTest::newRow("no secrets, passwords differ only in spaces")
        << TotpRecord(R(1, "alice").password("pw")) << TotpRecord(R(2, "alice").password(" pw")) << false;
    QTest::newRow("no secrets, equal passwords")
        << TotpRecord(R(1, "alice").password("pw")) << TotpRecord(R(2, "alice").password("pw")) << true;
    // Context on one side only is treated as a difference. Only when both sides lack it does the
    // name decide alone.
    QTest::newRow("no secrets, issuer on one side only")
        << TotpRecord(R(1, "alice").issuer("Alpha")) << TotpRecord(R(2, "alice").notes("n")) << false;
    QTest::newRow("no secrets, issuers equal")
        << TotpRecord(R(1, "alice").issuer("Alpha")) << TotpRecord(R(2, "alice").issuer(" alpha")) << true;
    QTest::newRow("no secrets, domains equal")
        << TotpRecord(R(1, "alice").website("alpha.io")) << TotpRecord(R(2, "alice").website("http://www.alpha.io")) << true;
    QTest::newRow("no secrets, names differ")
        << TotpRecord(R(1, "alice").issuer("Alpha")) << TotpRecord(R(2, "alicia").issuer("Alpha")) << false;
    QTest::newRow("no secrets, empty names")
        << TotpRecord(R(1, "").notes("x")) << TotpRecord(R(2, "").notes("x")) << false;
}

void TotpMergeEngineTest::duplicates()
{
    QFETCH(TotpRecord, a);
    QFETCH(TotpRecord, b);
    QFETCH(bool, expected);
    QCOMPARE(TotpMergeEngine::areRecordsDuplicate(a, b), expected);
    // The test must not depend on the order of its arguments, so each row is also checked with the
    // sides swapped.
    QCOMPARE(TotpMergeEngine::areRecordsDuplicate(b, a), expected);
}

void TotpMergeEngineTest::duplicatesByBrand_data()
{
    QTest::addColumn<TotpRecord>("a");
    QTest::addColumn<TotpRecord>("b");
    QTest::addColumn<bool>("expected");

    // Two different known brands overrule everything else here: without them, equal secrets and
    // equal names would make a duplicate.
    QTest::newRow("equal secrets and names, two brands")
        << TotpRecord(R(1, "alice").secret(kSecret).issuer("GitHub")) << TotpRecord(R(2, "alice").secret(kSecret).issuer("Google")) << false;
    // "Octocat" and github.com share no text, so only the brand that both resolve to can supply
    // the common context.
    QTest::newRow("one secret, same brand by website")
        << TotpRecord(R(1, "alice").issuer("Octocat")) << TotpRecord(R(2, "alice").secret(kSecret).website("https://github.com")) << true;
    QTest::newRow("one secret, two brands, no shared context")
        << TotpRecord(R(1, "alice").issuer("Octocat")) << TotpRecord(R(2, "alice").secret(kSecret).website("https://google.com")) << false;
    // The icon key of the first record names the brand, although its issuer "Work" has nothing in
    // common with "GitHub".
    QTest::newRow("no secrets, same brand by icon")
        << TotpRecord(R(1, "alice").iconKey("github").issuer("Work")) << TotpRecord(R(2, "alice").issuer("GitHub")) << true;
}

void TotpMergeEngineTest::duplicatesByBrand()
{
    QFETCH(TotpRecord, a);
    QFETCH(TotpRecord, b);
    QFETCH(bool, expected);
    QCOMPARE(TotpMergeEngine::areRecordsDuplicate(a, b), expected);
    QCOMPARE(TotpMergeEngine::areRecordsDuplicate(b, a), expected);
}

void TotpMergeEngineTest::brandKey_data()
{
    QTest::addColumn<TotpRecord>("record");
    QTest::addColumn<QString>("expected"); // "" for none

    // The order of the sources is icon key, issuer, name and then website, and the first one that
    // yields a brand wins. Here the icon key says google and the issuer is not consulted.
    QTest::newRow("icon key first") << TotpRecord(R(1, "alice").iconKey("google").issuer("GitHub")) << "google";
    QTest::newRow("blank icon key skipped") << TotpRecord(R(1, "alice").iconKey("  ").issuer("GitHub")) << "github";
    QTest::newRow("name after issuer") << TotpRecord(R(1, "someone@gmail.com").issuer("Nothing Known")) << "google";
    QTest::newRow("website domain last") << TotpRecord(R(1, "alice").website("www.github.com/login")) << "github";
    QTest::newRow("nothing matches") << TotpRecord(R(1, "alice").website("  ")) << "";
}

void TotpMergeEngineTest::brandKey()
{
    QFETCH(TotpRecord, record);
    QFETCH(QString, expected);
    // No brand becomes an empty string, so that a plain text column can hold the expectation.
    QCOMPARE(TotpMergeEngine::resolveBrandKey(record).value_or(QString()), expected);
}

void TotpMergeEngineTest::joinKeepsNewerValuesAndServerId()
{
    // Has no update time, so its creation time of 100 counts against the 200 of the other record.
    const TotpRecord older = R(kTempId, " Old Name ")
                                 .issuer(" Alpha ")
                                 .secret("jbsw y3dp")
                                 .digits(8)
                                 .period(60)
                                 .password("old-pw")
                                 .website("alpha.io")
                                 .folder("Work")
                                 .iconKey("alpha")
                                 .customField("PIN", "1")
                                 .customField("Recovery", "r")
                                 .envelope("x", 1)
                                 .envelope("y", 1)
                                 .favorite()
                                 .syncVersion(4)
                                 .vaultUpdatedAt(90)
                                 .created(100);
    // Leaves name, issuer and secret blank, so these have to be filled from the older record,
    // while the filled fields replace the older ones.
    const TotpRecord newer = R(0, "  ")
                                 .issuer("  ")
                                 .secret("  ")
                                 .password(" new-pw ")
                                 .customField(" pin ", "2")
                                 .customField("Extra", "e")
                                 .envelope("y", 2)
                                 .envelope("z", 2)
                                 .archived()
                                 .syncVersion(7)
                                 .vaultUpdatedAt(80)
                                 .created(150)
                                 .updated(200);
    // Which record is newer must follow from the times and not from the argument position, so both
    // orders have to give the same result.
    for (const bool newerFirst : {true, false}) {
        const TotpRecord m = newerFirst ? TotpMergeEngine::mergeDuplicateRecords(newer, older)
                                        : TotpMergeEngine::mergeDuplicateRecords(older, newer);
        QCOMPARE(m.id(), kTempId); // the newer has id 0
        QCOMPARE(m.name(), QStringLiteral("Old Name"));
        QCOMPARE(m.issuer(), QStringLiteral("Alpha"));
        QCOMPARE(m.password(), QStringLiteral("new-pw"));
        QCOMPARE(m.websiteUrl(), QStringLiteral("alpha.io"));
        QCOMPARE(m.folder(), QStringLiteral("Work"));
        QCOMPARE(m.iconKey(), QStringLiteral("alpha"));
        // The secret keeps its spacing, unlike the trimmed texts above. Digits and period come
        // along from the same record, since the secret with other parameters would produce
        // different codes.
        QCOMPARE(m.secret(), QStringLiteral("jbsw y3dp")); // as stored, with its parameters
        QCOMPARE(m.digits(), 8);
        QCOMPARE(m.period(), 60);
        QVERIFY(!m.notes());
        QCOMPARE(m.customFields().size(), 3);
        // " pin " and "PIN" count as the same field. The newer value takes the older field's
        // place, and fields known only to the newer record follow at the end.
        QCOMPARE(m.customFields()[0].value(), QStringLiteral("2"));
        QCOMPARE(m.customFields()[1].name(), QStringLiteral("Recovery"));
        QCOMPARE(m.customFields()[2].name(), QStringLiteral("Extra"));
        // The unknown fields of both sides are united key by key, and the newer value wins where
        // both have one: "y" is 1 and 2, so 2 remains.
        QCOMPARE(m.unknownEnvelopeFields().dump(), std::string(R"({"x":1,"y":2,"z":2})"));
        QVERIFY(m.isArchived());
        // Flags are taken from the newer record and not combined, so the older record's favorite
        // mark is lost.
        QVERIFY(!m.isFavorite());
        QCOMPARE(m.syncVersion(), 7);
        QCOMPARE(m.createdAt(), R::at(150));
        QCOMPARE(m.updatedAt(), R::at(200));
        // The larger value is kept, 90 over 80, although it belongs to the older record. The
        // creation time, in contrast, is the newer record's 150 and not the earlier 100.
        QCOMPARE(m.vaultUpdatedAt(), 90);
    }

    // The server id survives whichever side is newer.
    const TotpRecord server = R(77, "alice").secret(kSecret).updated(100);
    const TotpRecord local = R(kTempId, "alice").secret(kSecret).updated(300);
    QCOMPARE(TotpMergeEngine::mergeDuplicateRecords(server, local).id(), 77);
    QCOMPARE(TotpMergeEngine::mergeDuplicateRecords(local, server).id(), 77);
    // Both server ids: the newer's. Equal times: a is the newer.
    QCOMPARE(TotpMergeEngine::mergeDuplicateRecords(R(5, "x").updated(1), R(6, "x").updated(2)).id(), 6);
    QCOMPARE(TotpMergeEngine::mergeDuplicateRecords(R(5, "x").updated(2), R(6, "x").updated(2)).id(), 5);
    QCOMPARE(TotpMergeEngine::mergeDuplicateRecords(R(5, "x"), R(6, "x")).id(), 5);
    // Blank on both sides: the four texts are cleared, the icon key stays as the newer holds it.
    const TotpRecord blank = TotpMergeEngine::mergeDuplicateRecords(
        R(5, "x").issuer(" ").password(" ").website(" ").folder(" ").iconKey(" ").updated(2), R(6, "x").updated(1));
    QVERIFY(!blank.issuer() && !blank.password() && !blank.websiteUrl() && !blank.folder());
    QCOMPARE(blank.iconKey(), QStringLiteral(" "));
    // Neither has a time: none stays none; only the older has one: that one.
    QVERIFY(!TotpMergeEngine::mergeDuplicateRecords(R(5, "x"), R(6, "x")).updatedAt());
    // The record has only a creation time, and the merged record receives it as its update time.
    QCOMPARE(TotpMergeEngine::mergeDuplicateRecords(R(5, "x"), R(6, "x").created(9)).updatedAt(), R::at(9));
}

void TotpMergeEngineTest::joinNotes_data()
{
    QTest::addColumn<QString>("newerNotes"); // "<none>" for no notes
    QTest::addColumn<QString>("olderNotes");
    QTest::addColumn<QString>("expected");

    // Both texts are trimmed and kept with the newer one first. If one contains the other, only
    // the longer is kept, so merging the same pair again does not repeat text.
    QTest::newRow("different") << " new " << "old" << "new\n---\nold";
    QTest::newRow("equal") << "same" << " same " << "same";
    QTest::newRow("newer contains older") << "abc def" << "def" << "abc def";
    QTest::newRow("older contains newer") << "def" << "abc def" << "abc def";
    QTest::newRow("only older") << "<none>" << " old " << "old";
    QTest::newRow("only newer, older blank") << "new" << "   " << "new";
    QTest::newRow("neither") << "  " << "<none>" << "<none>";
}

void TotpMergeEngineTest::joinNotes()
{
    QFETCH(QString, newerNotes);
    QFETCH(QString, olderNotes);
    QFETCH(QString, expected);
    R newer(1, "x");
    newer.updated(200);
    R older(2, "x");
    older.updated(100);
    if (newerNotes != QLatin1String("<none>"))
        newer.notes(newerNotes);
    if (olderNotes != QLatin1String("<none>"))
        older.notes(olderNotes);
    // The older record is passed first on purpose, so that "newer first" in the expected text can
    // come only from the times.
    const TotpRecord m = TotpMergeEngine::mergeDuplicateRecords(older, newer);
    QCOMPARE(m.notes().value_or(QStringLiteral("<none>")), expected);
}

void TotpMergeEngineTest::joinPasskeys()
{
    // The entry with an empty credential id has the latest date of all, yet it must be dropped,
    // because without an id it can't be matched or used.
    const TotpRecord older = R(1, "x")
                                 .updated(100)
                                 .passkey("c1", "Example.com", "u1", "2024-03-01")
                                 .passkey("", "example.com", "u9", "2030-01-01")
                                 .passkey("c2", "example.com", "u2", "2024-01-01")
                                 .passkey("c3", "other.org", "u3", "2024-05-01");
    // Credentials with the same id are compared by their date text: for c1, "2024-03-01" is
    // greater than "2024-02-01", so the older record's entry stays.
    const TotpRecord newer = R(2, "x")
                                 .updated(200)
                                 .passkey("c1", "example.com", "u1", "2024-02-01") // smaller text: loses
                                 .passkey("c2", "Example.Com", "u2", "2024-01-01") // tie: the newer list wins
                                 .passkey("c4", "EXAMPLE.COM", "u1", "2024-02-15"); // same rp and user as c1
    const TotpRecord m = TotpMergeEngine::mergeDuplicateRecords(older, newer);
    QStringList got;
    for (const PasskeyCredential& p : m.passkeys())
        got << p.credentialId + QLatin1Char('@') + p.rpId + QLatin1Char('/') + p.createdAt;
    // c4 would replace the newer c1 (2024-02-01) but not the older one that was kept.
    QCOMPARE(got, (QStringList{"c1@Example.com/2024-03-01", "c2@Example.Com/2024-01-01", "c3@other.org/2024-05-01"}));
    // An entry without an id is removed even when there is nothing on the other side to compare it
    // with.
    QVERIFY(TotpMergeEngine::mergeDuplicateRecords(R(1, "x").passkey(""), R(2, "x")).passkeys().isEmpty());
}

// Starts the tests without a GUI application, so no display is needed. The moc file included after
// it is required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TotpMergeEngineTest)
#include "totp_merge_engine_test.moc"
