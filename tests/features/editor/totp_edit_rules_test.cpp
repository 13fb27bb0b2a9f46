/*
 * Tests the rules behind the TOTP edit form as plain functions, with no window involved. The usual
 * path is a stored record, or none, turned into editable values, changed, and then judged or built
 * back into a record. The rules distinguish three starting points: no record, a draft that has
 * content but was not saved, and a saved record with an id; several cases differ in nothing else.
 * Most tests are tables whose row name becomes the failure message, and the current time is passed
 * in, which lets creation times be compared exactly.
 */
#include "features/editor/totp_edit_rules.h"
#include "support/test_record_builder.h"

#include <QRegularExpression>
#include <QFloat16>
#include <QTest>
#include <functional>

namespace {

using Edit = std::function<void(TotpEditValues&)>;

// One row of the change table: the starting record, an edit applied to the form values, and
// whether the form then counts as changed.
struct ChangeCase
{
    // A plain C string, because QVERIFY2 takes its message in that form.
    const char* name;
    // No value stands for a new entry. A draft is a record too, but one without an id.
    std::optional<TotpRecord> initial;
    Edit edit;
    bool changed;
};

// Fills the parts an edit could lose: flags, an unknown envelope field, a passkey, the sync
// version and both times. The secret is stored with a blank inside, so comparing or rebuilding it
// shows whether it was normalised.
TotpRecord savedRecord()
{
    return TestRecordBuilder(42, QStringLiteral("alice"))
        .issuer(QStringLiteral("GitHub"))
        .secret(QStringLiteral("JBSW Y3DP"))
        .notes(QStringLiteral("n"))
        .customField(QStringLiteral("pin"), QStringLiteral("1234"))
        .customField(QStringLiteral("url"), QStringLiteral("x"))
        .passkey(QStringLiteral("cred-1"))
        .favorite()
        .archived()
        .envelope("futureKey", 7)
        .syncVersion(9)
        .created(1'700'000'000)
        .updated(1'700'000'500)
        .build();
}

// Sets no id, which is what makes the record a draft. An empty secret is left unset instead of
// being stored as an empty string.
TotpRecord draftRecord(const QString& secret, const QString& name = {})
{
    TotpRecordFields fields;
    fields.name = name;
    if (!secret.isEmpty())
        fields.secret = secret;
    return TotpRecord(fields);
}

} // namespace

class TotpEditRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // Covers what counts as unsaved work. A new entry is measured against the defaults, so
    // choosing 8 digits alone is a change while a name of blanks is not. A saved record is
    // measured against itself. A draft is measured by its content, so an untouched one that
    // already carries a name or secret counts as changed, because that content would be lost.
    void changeTest()
    {
        const TotpRecord saved = savedRecord();
        // Secrets are compared without whitespace but with their case: "JB SW\nY3DP " equals the
        // stored "JBSW Y3DP", while "jbswy3dp" does not. For custom fields the order counts, but
        // replacing one with an equal object does not.
        const QList<ChangeCase> cases{
            {"new, untouched", std::nullopt, [](TotpEditValues&) {}, false},
            {"new, name of blanks", std::nullopt, [](TotpEditValues& v) { v.name = QStringLiteral("   "); }, false},
            {"new, icon key of blanks", std::nullopt, [](TotpEditValues& v) { v.iconKey = QStringLiteral(" "); }, false},
            {"new, only digits", std::nullopt, [](TotpEditValues& v) { v.digits = 8; }, true},
            {"new, only period", std::nullopt, [](TotpEditValues& v) { v.period = 60; }, true},
            {"new, only algorithm", std::nullopt, [](TotpEditValues& v) { v.algorithm = TotpAlgorithm::sha256; }, true},
            {"new, notes", std::nullopt, [](TotpEditValues& v) { v.notes = QStringLiteral("x"); }, true},
            {"new, custom field", std::nullopt,
             [](TotpEditValues& v) { v.customFields.append(VaultCustomField(QStringLiteral("i"), QStringLiteral("n"), {})); },
             true},
            {"saved, untouched", saved, [](TotpEditValues&) {}, false},
            {"saved, name gained blanks", saved, [](TotpEditValues& v) { v.name = QStringLiteral("  alice \n"); }, false},
            {"saved, secret regrouped", saved, [](TotpEditValues& v) { v.secret = QStringLiteral("JB SW\nY3DP "); }, false},
            {"saved, secret case", saved, [](TotpEditValues& v) { v.secret = QStringLiteral("jbswy3dp"); }, true},
            {"saved, notes", saved, [](TotpEditValues& v) { v.notes = QStringLiteral("n2"); }, true},
            {"saved, same field rebuilt", saved,
             [](TotpEditValues& v) { v.customFields[0] = VaultCustomField(QStringLiteral("pin-id"), QStringLiteral("pin"), QStringLiteral("1234")); },
             false},
            {"saved, fields reordered", saved, [](TotpEditValues& v) { v.customFields.swapItemsAt(0, 1); }, true},
            {"saved, last passkey removed", saved, [](TotpEditValues& v) { v.passkeys.clear(); }, true},
            {"saved, icon key", saved, [](TotpEditValues& v) { v.iconKey = QStringLiteral("github"); }, true},
            {"saved, period", saved, [](TotpEditValues& v) { v.period = 60; }, true},
            {"draft with secret, untouched", draftRecord(QStringLiteral("JBSWY3DP")), [](TotpEditValues&) {}, true},
            {"draft with name, untouched", draftRecord({}, QStringLiteral("bob")), [](TotpEditValues&) {}, true},
            {"empty draft, untouched", draftRecord({}), [](TotpEditValues&) {}, false},
        };
        // The values are derived anew from the starting record for each row, so one row's edit
        // cannot affect another.
        for (const ChangeCase& c : cases) {
            TotpEditValues values = TotpEditValues::from(c.initial);
            c.edit(values);
            QVERIFY2(TotpEditRules::hasChanges(c.initial, values) == c.changed, c.name);
        }
    }

    void secretIsNormalisedNotRecased_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalised");
        // Whitespace goes wherever it stands, not just at the ends, and lower case stays lower
        // case.
        QTest::newRow("inner blank and line break") << "ab cd\n" << "abcd";
        QTest::newRow("tabs and runs") << "  AB\t\t CD  EF " << "ABCDEF";
        QTest::newRow("blanks only") << " \n\t " << "";
    }

    void secretIsNormalisedNotRecased()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normalised);
        QCOMPARE(TotpEditRules::normalizeSecret(typed), normalised);
        // The same input goes through buildResult() as well, to show that the record receives the
        // normalised secret and not the typed one.
        TotpEditValues values;
        values.name = QStringLiteral("a");
        values.secret = typed;
        const TotpRecord result = TotpEditRules::buildResult(std::nullopt, values, QDateTime::currentDateTimeUtc());
        QCOMPARE(result.secret().value_or(QStringLiteral("<none>")),
                 normalised.isEmpty() ? QStringLiteral("<none>") : normalised);
    }

    void secretCheck()
    {
        // The digit 1 is not in the Base32 alphabet, which has A to Z and 2 to 7. The id makes
        // this a saved record, unlike the draft with the same secret in the last row.
        const TotpRecord storedBad = TestRecordBuilder(7, QStringLiteral("a")).secret(QStringLiteral("AB1C"));
        struct Case
        {
            const char* name;
            std::optional<TotpRecord> initial;
            QString secret;
            bool rejected;
        };
        // A bad secret that is already stored is tolerated while it stays the same, so its owner
        // can still edit the other fields; "AB 1C" normalises to the stored "AB1C" and passes. A
        // draft gets no such allowance. Padding is accepted only at the end, and a single symbol
        // is refused because its 5 bits cannot fill a byte.
        const QList<Case> cases{
            {"typed digit one", std::nullopt, QStringLiteral("AB1C"), true},
            {"typed zero", std::nullopt, QStringLiteral("JBSW Y3D0"), true},
            {"valid in groups, lower case", std::nullopt, QStringLiteral("jbsw y3dp"), false},
            {"valid with padding", std::nullopt, QStringLiteral("JBSWY3DPEE======"), false},
            {"padding inside", std::nullopt, QStringLiteral("JB=SWY3DP"), true},
            {"lone last symbol", std::nullopt, QStringLiteral("A"), true},
            {"empty secret: no TOTP", std::nullopt, QStringLiteral("  "), false},
            {"stored bad, untouched", storedBad, QStringLiteral("AB1C"), false},
            {"stored bad, regrouped only", storedBad, QStringLiteral("AB 1C"), false},
            {"stored bad, changed", storedBad, QStringLiteral("AB1D"), true},
            {"draft with bad secret", draftRecord(QStringLiteral("AB1C")), QStringLiteral("AB1C"), true},
        };
        for (const Case& c : cases) {
            TotpEditValues values = TotpEditValues::from(c.initial);
            // Replaces the secret taken from the record, so the rule sees the stored and the typed
            // one side by side.
            values.secret = c.secret;
            QVERIFY2(TotpEditRules::isSecretRejected(c.initial, values) == c.rejected, c.name);
        }
    }

    // The notice is for a website that does not look like an address, here one with a blank
    // inside. Once the user has kept such a text, the same text does not ask again.
    void urlNotice_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("accepted"); // "<none>" for nothing accepted
        QTest::addColumn<bool>("asks");
        QTest::newRow("empty") << "  " << "<none>" << false;
        QTest::newRow("web address") << "https://example.com/login" << "<none>" << false;
        QTest::newRow("bare host") << "example.com" << "<none>" << false;
        QTest::newRow("inner blank") << "exa mple.com" << "<none>" << true;
        // The website is trimmed before it is compared with the accepted text, so outer blanks do
        // not bring the notice back.
        QTest::newRow("inner blank, kept") << " exa mple.com " << "exa mple.com" << false;
        // Acceptance covers one exact text: changing .com to .org makes the form ask again.
        QTest::newRow("edited after keeping") << "exa mple.org" << "exa mple.com" << true;
    }

    void urlNotice()
    {
        QFETCH(QString, website);
        QFETCH(QString, accepted);
        QFETCH(bool, asks);
        // Turns the table's marker back into a missing value, meaning that nothing has been
        // accepted yet.
        const auto kept = accepted == QStringLiteral("<none>") ? std::nullopt : std::optional<QString>(accepted);
        QCOMPARE(TotpEditRules::needsUrlNotice(website, kept), asks);
    }

    void nameAndFolderChecks()
    {
        TotpEditValues values;
        values.name = QStringLiteral(" \t ");
        QVERIFY(TotpEditRules::isNameMissing(values));
        values.name = QStringLiteral(" a ");
        QVERIFY(!TotpEditRules::isNameMissing(values));

        // A folder name needs more than underscores and may not contain a hyphen. Blanks alone
        // pass because they mean no folder, outer blanks are ignored, and letters outside the
        // Latin alphabet are allowed.
        QVERIFY(TotpEditRules::isFolderRejected(QStringLiteral("___")));
        QVERIFY(TotpEditRules::isFolderRejected(QStringLiteral("a-b")));
        QVERIFY(!TotpEditRules::isFolderRejected(QStringLiteral("  ")));
        QVERIFY(!TotpEditRules::isFolderRejected(QStringLiteral(" Work_1 ")));
        QVERIFY(!TotpEditRules::isFolderRejected(u"工作"_qs));
    }

    void periodText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("period"); // 0: refused
        // 9 and 121 lie just outside the accepted range and 10 and 120 are its ends, so both
        // limits are inclusive.
        QTest::newRow("9") << "9" << 0;
        QTest::newRow("121") << "121" << 0;
        QTest::newRow("10") << "10" << 10;
        QTest::newRow("120") << "120" << 120;
        QTest::newRow("blanks around") << " 60 " << 60;
        QTest::newRow("empty") << "" << 0;
        // The second character is the letter O, not a zero. The whole text must be a number, so
        // the leading 6 is not used on its own.
        QTest::newRow("not a number") << "6O" << 0;
        QTest::newRow("fraction") << "30.5" << 0;
    }

    void periodText()
    {
        QFETCH(QString, text);
        QFETCH(int, period);
        // A refused text gives no value, shown here as 0, which cannot be confused with a valid
        // period because those start at 10.
        QCOMPARE(TotpEditRules::parsePeriod(text).value_or(0), period);
    }

    void editKeepsCreationTimeAndVersion()
    {
        const TotpRecord saved = savedRecord();
        TotpEditValues values = TotpEditValues::from(saved);
        // Blanks are added around the name and notes and the folder is blank only, so the result
        // shows both trimming and the change from blank to absent.
        values.name = QStringLiteral("  alice  ");
        values.notes = QStringLiteral(" new notes \n");
        values.folder = QStringLiteral("  ");
        // Differs from the saved creation time of 1'700'000'000, so an edit that wrongly stamped
        // the record anew would be noticed.
        const QDateTime now = TestRecordBuilder::at(1'800'000'000);
        const TotpRecord result = TotpEditRules::buildResult(saved, values, now);

        QCOMPARE(result.id(), 42);
        QCOMPARE(result.name(), QStringLiteral("alice"));
        QCOMPARE(result.notes(), std::optional<QString>(QStringLiteral("new notes")));
        QVERIFY(!result.folder());
        // The secret was not edited, yet the blank it was stored with is gone: building the result
        // normalises it in any case.
        QCOMPARE(result.secret(), std::optional<QString>(QStringLiteral("JBSWY3DP")));
        QVERIFY(result.isArchived() && result.isFavorite());
        // Envelope fields this program does not know must survive an edit, otherwise saving would
        // drop data written by someone else.
        QCOMPARE(result.unknownEnvelopeFields(), saved.unknownEnvelopeFields());
        QCOMPARE(result.clientVersion(), std::optional<QString>(QStringLiteral("3.3.0")));
        QCOMPARE(result.customFields(), saved.customFields());
        QCOMPARE(result.passkeys(), saved.passkeys());
        // The edit keeps the sync version as it was and does not count it up.
        QCOMPARE(result.syncVersion(), 9);
        QCOMPARE(result.createdAt(), saved.createdAt());
        // The saved record had an update time, but the result carries none and does not take over
        // now, so callers cannot read the time of the edit from it.
        QVERIFY(!result.updatedAt());
        QVERIFY(!result.vaultUpdatedAt());
        QVERIFY(!result.encryptedPayload());
    }

    void newRecordAndDraftGetCreationTime()
    {
        const QDateTime now = TestRecordBuilder::at(1'800'000'000);
        TotpEditValues values;
        values.name = QStringLiteral("bob");
        values.issuer = QStringLiteral("  ");
        const TotpRecord added = TotpEditRules::buildResult(std::nullopt, values, now);
        // Id 0 marks a record that has not been stored yet.
        QCOMPARE(added.id(), 0);
        QCOMPARE(added.createdAt(), std::optional<QDateTime>(now));
        // Blank text and untouched fields both end up absent, so the record holds no empty strings
        // for them.
        QVERIFY(!added.issuer() && !added.iconKey() && !added.updatedAt());
        QVERIFY(!added.isArchived() && !added.isFavorite());
        QCOMPARE(added.syncVersion(), 0);
        // Nothing set these, so they come from the defaults of the form values.
        QCOMPARE(added.digits(), 6);
        QCOMPARE(added.period(), 30);

        const TotpRecord draft = draftRecord(QStringLiteral("JBSWY3DP"), QStringLiteral("bob"));
        const TotpRecord fromDraft = TotpEditRules::buildResult(draft, TotpEditValues::from(draft), now);
        QCOMPARE(fromDraft.id(), 0);
        // The draft had no creation time of its own, so it is treated like a new entry and
        // receives now.
        QCOMPARE(fromDraft.createdAt(), std::optional<QDateTime>(now));

        // Works on a copy of the draft's fields, so the draft above keeps its missing creation
        // time. A draft that does bring a time keeps it: 1'600'000'000 stays and is not replaced
        // by 1'800'000'000.
        TotpRecordFields dated = draft.fields();
        dated.createdAt = TestRecordBuilder::at(1'600'000'000);
        const TotpRecord datedDraft(dated);
        QCOMPARE(TotpEditRules::buildResult(datedDraft, TotpEditValues::from(datedDraft), now).createdAt(),
                 dated.createdAt);
    }

    // Covers how the answer of the field editor is applied to the list. The index says which field
    // was opened, and no index means a new one.
    void customFieldResults()
    {
        const VaultCustomField a(QStringLiteral("a"), QStringLiteral("A"), {});
        const VaultCustomField b(QStringLiteral("b"), QStringLiteral("B"), {});
        const VaultCustomField c(QStringLiteral("c"), QStringLiteral("C"), {});
        struct Case
        {
            const char* name;
            CustomFieldEditResult result;
            std::optional<int> index;
            QList<VaultCustomField> expected;
        };
        // The list has two fields, so index 2 is the first one outside it. Saving there appends
        // instead of failing, whereas deleting outside the list does nothing. A save that carries
        // no field leaves the list alone even with a valid index.
        const QList<Case> cases{
            {"delete at index", CustomFieldEditResult::deleteResult(), 0, {b}},
            {"delete without index", CustomFieldEditResult::deleteResult(), std::nullopt, {a, b}},
            {"delete past the end", CustomFieldEditResult::deleteResult(), 5, {a, b}},
            {"save at index", CustomFieldEditResult::save(c), 1, {a, c}},
            {"save past the end appends", CustomFieldEditResult::save(c), 2, {a, b, c}},
            {"save new appends", CustomFieldEditResult::save(c), std::nullopt, {a, b, c}},
            {"save without field", CustomFieldEditResult{CustomFieldEditAction::save, std::nullopt}, 0, {a, b}},
        };
        for (const Case& k : cases) {
            // Built anew for each row, because the function changes the list in place.
            QList<VaultCustomField> fields{a, b};
            TotpEditRules::applyCustomFieldResult(fields, k.result, k.index);
            QVERIFY2(fields == k.expected, k.name);
        }
    }

    void newFieldIdIsThirteenDigits()
    {
        const QString id = TotpEditRules::newCustomFieldId(QDateTime::currentDateTimeUtc());
        // The anchors make the pattern cover the whole id: the prefix and exactly thirteen digits,
        // the width of a present-day epoch time in milliseconds.
        QVERIFY2(QRegularExpression(QStringLiteral("^field_\\d{13}$")).match(id).hasMatch(), qPrintable(id));
    }
};

// Starts only a QCoreApplication, which is enough as long as the rules stay free of widgets.
QTEST_GUILESS_MAIN(TotpEditRulesTest)
#include "totp_edit_rules_test.moc"
