/*
 * Holds two readers of the record envelope JSON against each other: a quick one that may decline a
 * text, and a general one that settles what it declines. Each row of the table says whether the
 * quick reader takes the text and whether the text opens at all. Each reader fills its own copy of
 * the same starting fields, so differing results and fields changed in spite of a refusal both
 * show up. Two further tests compare with fixed values, because two readers could agree on the
 * same mistake.
 */
#include "core/services/vault/record_envelope_reader.h"
#include "core/services/vault/vault_crypto_service.h"

#include "support/nested_json.h"
#include "support/record_fields_difference.h"

#include <QTest>

namespace {

// JSON written with ' for " (moc misreads raw strings holding braces).
QByteArray json(const char* text)
{
    // A single quote can't be kept as such: \' in a row turns into \", the JSON escape for a
    // double quote.
    return QByteArray(text).replace('\'', '"');
}

// A record with every kind of field the writer puts into an envelope.
TotpRecord fullRecord()
{
    TotpRecordFields fields = recordFieldsBeforeOpening();
    // The outer spaces are there to be trimmed, and the inner quotes need escaping in JSON.
    fields.name = QStringLiteral("  工作邮箱 \"主\" ");
    fields.issuer = QStringLiteral("阿里云");
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    fields.digits = 7;
    fields.period = 45;
    fields.algorithm = TotpAlgorithm::sha256;
    fields.iconKey = std::nullopt;
    // Mixes characters that JSON must escape (backslash, quote, tab) with an emoji that takes a
    // surrogate pair in UTF-16 and four bytes in UTF-8.
    fields.password = QStringLiteral("p\\a\"ss\tw😀rd");
    // JSON requires an escape for U+0001 but not for U+007F, so the two may be written differently
    // and must still read back alike.
    fields.notes = QStringLiteral("第一行\n第二行\r\n\u0001 control \u007f and 🔑");
    fields.folder = QStringLiteral("工作");
    fields.isFavorite = true;
    fields.isArchived = false;
    // The spaces around " 1234 " belong to the value and must survive, unlike those around the
    // record's name.
    fields.customFields = {VaultCustomField(QStringLiteral("c1"), QStringLiteral(" PIN "), QStringLiteral(" 1234 "),
                                            VaultCustomFieldType::hidden),
                           VaultCustomField(QStringLiteral("c2"), QStringLiteral("网址"), QStringLiteral("https://例子.cn"),
                                            VaultCustomFieldType::url)};
    PasskeyCredential passkey;
    passkey.credentialId = QStringLiteral("cred-1");
    passkey.rpId = QStringLiteral("example.com");
    passkey.userName = QStringLiteral("张三");
    passkey.privateKey = QStringLiteral("MIGHAgEAMBMGByqGSM49");
    passkey.signCount = 12;
    passkey.lastUsedAt = QStringLiteral("2026-01-02T03:04:05Z");
    fields.passkeys = {passkey};
    // The keys are not in alphabetical order, which shows whether their order is kept, and -0
    // shows how a signed zero is written again.
    fields.unknownEnvelopeFields = Json::parse(json("{'zeta': [1, {'a': null}], 'alpha': 'β', 'n': -0}").toStdString());
    return TotpRecord(fields);
}

TotpRecord plainRecord()
{
    TotpRecordFields fields;
    fields.name = QStringLiteral("alice@example.com");
    fields.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    return TotpRecord(fields);
}

QByteArray written(const TotpRecord& record)
{
    // This is the JSON text before encryption, so no key is needed.
    return VaultCryptoService::instance().serializeRecordEnvelope(record).toByteArray();
}

} // namespace

class RecordEnvelopeReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // Every text either goes the quick way with exactly the general reader's fields, or is left
    // to the general reader with the fields untouched; the combined reader gives the general result.
    void quickReaderMatchesTheGeneralOne_data()
    {
        // No row is quick without also opening: the quick reader may decline a good text, but must
        // not take one that the general reader refuses.
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("opens");

        // What the writer writes, and what older or other writers may have written.
        QTest::newRow("written, every field kind") << written(fullRecord()) << true << true;
        QTest::newRow("written, plain record") << written(plainRecord()) << true << true;
        QTest::newRow("empty object") << QByteArray("{}") << true << true;
        QTest::newRow("spaces between tokens")
            << QByteArray(" \r\n{ \"name\" :\t\" x \" ,\n\"digits\" : 7 , \"is_archived\" : true } \n") << true << true;
        // Once the quotes are swapped, the name decodes to a, é, one emoji from the pair d83d
        // de00, a newline, a tab, a double quote, a backslash, a slash and b.
        QTest::newRow("escapes and surrogate pairs")
            << json("{'name':'a\\u00e9\\ud83d\\ude00\\n\\t\\'\\\\\\/b','notes':'\\u4e2d\\u6587\\r\\n'}") << true << true;
        // The bytes e3 80 80 are U+3000, the ideographic space, which has to be trimmed like a
        // plain one.
        QTest::newRow("Chinese texts trimmed, ideographic space too")
            << QByteArray("{\"name\":\"\xe3\x80\x80\xe5\x90\x8d\xe5\xad\x97 \",\"folder\":\" \xe5\xb7\xa5\xe4\xbd\x9c\"}") << true << true;
        QTest::newRow("null and absent texts keep the fields, the name empties")
            << json("{'name':null,'issuer':null,'secret':'','notes':'  '}") << true << true;
        // The "]" inside quotes must not end the list, so skipping an unknown value means
        // following its strings as well as its brackets.
        QTest::newRow("unknown keys before, between and after")
            << json("{'zeta':1,'name':'n','alpha':{'x':[1,-3,']',{}]},'omega':'\\u00fc','名':[]}") << true << true;
        QTest::newRow("escaped key is the known key") << json("{'n\\u0061me':'x','custom\\u005ffields':[{'name':'a'}]}") << true << true;
        // The presence of custom_fields decides, not its value: even null keeps customFields from
        // being used.
        QTest::newRow("custom_fields null wins over customFields")
            << json("{'customFields':[{'name':'a','value':1}],'custom_fields':null}") << true << true;
        QTest::newRow("customFields alone, odd elements")
            << json("{'customFields':[{'name':' b ','value':{'k':true},'type':'SECURE'},3,null]}") << true << true;
        // The value is a string whose content is itself a JSON list, so it is unescaped once and
        // then parsed again.
        QTest::newRow("passkeys as JSON text") << QByteArray("{\"passkeys\":\"[{\\\"credentialId\\\":\\\"c\\\",\\\"rpId\\\":\\\"r\\\"}]\"}") << true << true;
        QTest::newRow("passkeys odd") << json("{'passkeys':{'credentialId':'c'}}") << true << true;
        QTest::newRow("is_favorite null wins over isFavorite") << json("{'is_favorite':null,'isFavorite':true}") << true << true;
        // The text 'true' is not the boolean true, so the record does not count as archived.
        QTest::newRow("isFavorite alone; archived only when true")
            << json("{'isFavorite':true,'is_archived':'true'}") << true << true;
        QTest::newRow("flags of other kinds") << json("{'is_favorite':1,'is_archived':[true]}") << true << true;
        QTest::newRow("numbers: -0, zero, nine digits, negative")
            << json("{'digits':-0,'period':999999999}") << true << true;
        QTest::newRow("numbers of other kinds keep the fields")
            << json("{'digits':'8','period':null}") << true << true;
        QTest::newRow("negative period") << json("{'period':-30}") << true << true;
        QTest::newRow("algorithm any case, untrimmed") << json("{'algorithm':'sha256'}") << true << true;
        // The value is not trimmed before it is matched, so " SHA512" with its leading space is an
        // unknown name and falls back to SHA-1.
        QTest::newRow("algorithm with spaces is SHA-1") << json("{'algorithm':' SHA512'}") << true << true;
        QTest::newRow("algorithm of another kind") << json("{'algorithm':512}") << true << true;

        // Near misses: the general reader decides.
        QTest::newRow("repeated known key") << json("{'name':'a','digits':6,'name':'b'}") << false << true;
        // A repeat sends the text to the general reader even under an unknown key, so that one
        // reader alone settles which value counts.
        QTest::newRow("repeated unknown key") << json("{'x':1,'name':'n','x':[2]}") << false << true;
        // The two keys are equal only after decoding; comparing their raw bytes would miss the
        // repeat.
        QTest::newRow("repeated key through an escape") << json("{'name':'a','n\\u0061me':'b'}") << false << true;
        QTest::newRow("fractional digits") << json("{'digits':7.9}") << false << true;
        // The quick reader goes by the number of digits: 999999999 is taken above, while
        // 1234567890 is left over although it would fit in 32 bits too.
        QTest::newRow("ten-digit period") << json("{'period':1234567890}") << false << true;
        QTest::newRow("exponent") << json("{'digits':1e1}") << false << true;
        // JSON allows no leading zero, so neither reader may take 06 as 6.
        QTest::newRow("leading zero") << json("{'digits':06}") << false << false;
        QTest::newRow("unknown fraction") << json("{'u':1.5,'name':'n'}") << false << true;
        QTest::newRow("name of the wrong kind") << json("{'name':5}") << false << false;
        QTest::newRow("notes of the wrong kind") << json("{'notes':['a']}") << false << false;
        QTest::newRow("malformed UTF-8") << QByteArray("{\"name\":\"\xff\xfe\"}") << false << false;
        // c0 af is a two-byte form of "/", which UTF-8 forbids because one byte is enough.
        QTest::newRow("overlong UTF-8") << QByteArray("{\"name\":\"\xc0\xaf\"}") << false << false;
        // d800 is the first half of a pair, and "x" can't be its second half.
        QTest::newRow("lone surrogate") << json("{'name':'\\ud800x'}") << false << false;
        QTest::newRow("control character") << QByteArray("{\"name\":\"a\x01\"}") << false << false;
        QTest::newRow("bad escape") << json("{'name':'\\x'}") << false << false;
        QTest::newRow("bytes after the object") << json("{'name':'a'} x") << false << false;
        QTest::newRow("two objects") << json("{}{}") << false << false;
        QTest::newRow("trailing comma") << json("{'name':'a',}") << false << false;
        QTest::newRow("truncated") << json("{'name':'a'") << false << false;
        QTest::newRow("literal run on") << json("{'is_archived':truex}") << false << false;
        QTest::newRow("broken list") << json("{'custom_fields':[1,}]}") << false << false;
        QTest::newRow("unbalanced list") << json("{'passkeys':[[]}") << false << false;
        // A mark before the object is tolerated by the general reader only; inside a string it is
        // text, as leadingByteOrderMarkIsText() checks.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"name\":\"a\"}") << false << true;
        QTest::newRow("not an object") << QByteArray("[1]") << false << false;
        // The surrounding object and list are closed properly, so the depth is what gets refused
        // here.
        QTest::newRow("nested deeper than the app reads")
            << QByteArray(R"({"custom_fields":[{"name":"a","value":)") + nestedJson(60000) + QByteArray("}]}") << false << false;
        QTest::newRow("empty text") << QByteArray("") << false << false;
    }

    void quickReaderMatchesTheGeneralOne()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(bool, quick);
        QFETCH(bool, opens);
        const std::string_view text(envelope.constData(), static_cast<std::size_t>(envelope.size()));
        const TotpRecordFields before = recordFieldsBeforeOpening();

        TotpRecordFields general = before;
        QCOMPARE(VaultCryptoService::readRecordEnvelopeJson(text, general), opens);
        // A refused text must leave the fields as they were, even when the fault comes after a key
        // that was already read.
        if (!opens)
            QCOMPARE(recordFieldsDifference(general, before), QString());

        TotpRecordFields quickFields = before;
        QCOMPARE(RecordEnvelopeReader::read(text, quickFields), quick);
        // A declined text is compared with the starting fields, not with the general result, since
        // the quick reader may have stopped halfway.
        QCOMPARE(recordFieldsDifference(quickFields, quick ? general : before), QString());

        TotpRecordFields combined = before;
        QCOMPARE(VaultCryptoService::readRecordEnvelope(text, combined), opens);
        // Holds for refused texts too: the general fields then still equal the starting ones, so
        // the combined reader must not have changed them either.
        QCOMPARE(recordFieldsDifference(combined, general), QString());
    }

    // The fields the writer writes come back as they were, through the quick way.
    void writtenRecordReadsBack()
    {
        const TotpRecord record = fullRecord();
        const QByteArray bytes = written(record);
        // Starts from default fields, so the values compared below have to come from the bytes.
        TotpRecordFields opened;
        QVERIFY(RecordEnvelopeReader::read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), opened));
        QCOMPARE(opened.name, record.name().trimmed());
        QCOMPARE(opened.password, record.password());
        QCOMPARE(opened.notes, record.notes()->trimmed());
        // A failed QCOMPARE leaves the test, which keeps the index below within the list.
        QCOMPARE(opened.customFields.size(), 2);
        QCOMPARE(opened.customFields[0].value(), QStringLiteral(" 1234 "));
        QCOMPARE(opened.passkeys, record.passkeys());
        // The known keys are absent here, the unknown ones keep their order, and -0 has become 0.
        QCOMPARE(QByteArray::fromStdString(opened.unknownEnvelopeFields.dump()), json("{'zeta':[1,{'a':null}],'alpha':'β','n':0}"));
        QCOMPARE(opened.algorithm, TotpAlgorithm::sha256);
        QCOMPARE(opened.digits, 7);
        QCOMPARE(opened.period, 45);
        QVERIFY(opened.isFavorite);
    }

    // A U+FEFF at the start of a text is part of it, written out raw or escaped, by both readers.
    void leadingByteOrderMarkIsText()
    {
        for (const QByteArray& envelope : {QByteArray("{\"name\":\"\xEF\xBB\xBF\xEF\xBB\xBFx\",\"notes\":\"\xEF\xBB\xBFn\"}"),
                                           QByteArray(R"({"name":"\ufeff\ufeffx","notes":"\ufeffn"})")}) {
            const std::string_view text(envelope.constData(), static_cast<std::size_t>(envelope.size()));
            TotpRecordFields quick;
            QVERIFY(RecordEnvelopeReader::read(text, quick));
            TotpRecordFields general;
            QVERIFY(VaultCryptoService::readRecordEnvelopeJson(text, general));
            for (const TotpRecordFields* fields : {&quick, &general}) {
                QCOMPARE(fields->name, QStringLiteral(u"\uFEFF\uFEFFx"));
                QCOMPARE(fields->notes, std::optional<QString>(QStringLiteral(u"\uFEFFn")));
            }
        }
    }
};

QTEST_GUILESS_MAIN(RecordEnvelopeReaderTest)
#include "record_envelope_reader_test.moc"
