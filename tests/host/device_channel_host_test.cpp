/*
 * Drives a DeviceChannelHost as a channel caller would: a method name and CBOR arguments go in,
 * and the kind, result or error code of the reply is checked. Tests build the host around a
 * file-based key store, a device id callback or a fake desktop backend, then send calls through
 * one helper that waits for the answer. Refused secrets come back as success with a null result,
 * while an unknown method and a missing device id have reply kinds of their own. The host gets
 * plain pointers to key store and backend, so those are declared before it and outlive it.
 */
#include "device_channel_host.h"
#include "local_secret_wrapper.h"
#include "quick_fill_backend.h"
#include "wrapping_key_store.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Turning the Secret Service off leaves the file at the given path as the key source, so results
// don't depend on the desktop session running the tests.
WrappingKeyStore::Options fileOnly(const QString& path)
{
    WrappingKeyStore::Options options;
    options.keyFilePath = path;
    options.useSecretService = false;
    return options;
}

// The desktop's hotkey and typing as the channel sees them.
class FakeQuickFill : public QuickFillBackend
{
public:
    bool supported = true;
    bool registered = false;
    // What the desktop answers when asked for the hotkey; false plays a hotkey that is already
    // taken.
    bool grabAnswer = true;
    QList<std::tuple<QString, QString, bool>> typed;
    bool isSupported() const override { return supported; }
    bool isHotkeyRegistered() const override { return registered; }
    // Switching on succeeds only if grabAnswer allows it, and a refused request also leaves
    // registered false. Switching off succeeds whatever grabAnswer says.
    bool setHotkeyEnabled(bool enabled) override
    {
        registered = enabled && grabAnswer;
        return enabled ? grabAnswer : true;
    }
    bool performAutoType(const QString& username, const QString& password, bool pressEnter) override
    {
        // Recording the call lets a test tell a request that reached the backend from one the host
        // turned down itself.
        typed.append({username, password, pressEnter});
        return true;
    }
};

// Builds the argument map of a call. Values convert implicitly to QCborValue, so a test can pass a
// string, 42 or false directly; a repeated key would keep its last value.
QCborMap args(std::initializer_list<std::pair<QString, QCborValue>> pairs)
{
    QCborMap map;
    for (const auto& [key, value] : pairs)
        map.insert(key, value);
    return map;
}
} // namespace

class DeviceChannelHostTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the test functions of this object and removed with it. Tests use different file
    // names to stay independent, except where a data function and its test need the same key.
    QTemporaryDir _dir;

    // Blocks until the host's coroutine finishes, running the event loop meanwhile, so tests read
    // as straight-line code. Left-out arguments arrive as an undefined CBOR value, not as an empty
    // map.
    ChannelReply call(DeviceChannelHost& host, const QString& method, const QCborValue& arguments = {})
    {
        return QCoro::waitFor(host.handleDeviceCall({method, arguments}));
    }

    // The key store stays owned by the caller and may be null for methods that need no key. The
    // settings callback is fixed to answer false, which dispatcherAnswersByMethod relies on.
    DeviceChannelHost hostWith(WrappingKeyStore* keys, std::function<std::optional<QString>()> id = {})
    {
        DeviceChannelHost::Services services;
        services.keys = keys;
        services.deviceId = std::move(id);
        services.openAppSettings = [] { return false; };
        return DeviceChannelHost(std::move(services));
    }

    // Secrets travel as base64 text because they may hold arbitrary bytes. A null result turns
    // into an empty string here, so callers check isEmpty() to see that wrapping was refused.
    QString wrapVia(DeviceChannelHost& host, const QByteArray& plain)
    {
        const ChannelReply reply = call(host, QStringLiteral("wrapDeviceSecret"),
                                        args({{QStringLiteral("plaintext"), QString::fromLatin1(plain.toBase64())}}));
        return reply.result.toString();
    }

private slots:
    void wrapThenUnwrapGivesTheBytesBack()
    {
        WrappingKeyStore keys(fileOnly(_dir.filePath(QStringLiteral("a.key"))));
        DeviceChannelHost host = hostWith(&keys);
        // The length must be given because the data starts with NUL, where a C string would
        // already end. 19 counts the 18 written bytes plus the literal's own terminating NUL, so
        // zero bytes are tested at both ends.
        const QByteArray secret("\x00\x01secret\xff with NUL", 19);
        const QString wrapped = wrapVia(host, secret);
        QVERIFY(wrapped.startsWith(QLatin1String("ls1:")));
        QVERIFY(!wrapped.contains(QLatin1String(secret.toBase64())));

        const ChannelReply reply =
            call(host, QStringLiteral("unwrapDeviceSecret"), args({{QStringLiteral("ciphertext"), wrapped}}));
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        QCOMPARE(QByteArray::fromBase64(reply.result.toString().toLatin1()), secret);

        // The key file is private to the user.
        QCOMPARE(QFile(_dir.filePath(QStringLiteral("a.key"))).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    // The inner block destroys the first store and host, so the second store can't lean on
    // anything in memory: unwrapping works only if the key was written to the file and read back.
    void keySurvivesARestart()
    {
        const QString path = _dir.filePath(QStringLiteral("restart.key"));
        QString wrapped;
        {
            WrappingKeyStore keys(fileOnly(path));
            DeviceChannelHost host = hostWith(&keys);
            wrapped = wrapVia(host, "persisted");
        }
        WrappingKeyStore again(fileOnly(path));
        DeviceChannelHost host = hostWith(&again);
        const ChannelReply reply =
            call(host, QStringLiteral("unwrapDeviceSecret"), args({{QStringLiteral("ciphertext"), wrapped}}));
        QCOMPARE(QByteArray::fromBase64(reply.result.toString().toLatin1()), QByteArray("persisted"));
    }

    void unwrapRejectsAnythingElse_data()
    {
        QTest::addColumn<QString>("ciphertext");
        WrappingKeyStore keys(fileOnly(_dir.filePath(QStringLiteral("b.key"))));
        DeviceChannelHost host = hostWith(&keys);
        const QString wrapped = wrapVia(host, "some secret bytes");

        // Dropping the four characters of "ls1:" leaves the base64 part. The damage is done to the
        // decoded bytes, because changing the last text character could touch only padding or
        // unused bits and leave the data as it was.
        QByteArray blob = QByteArray::fromBase64(wrapped.mid(4).toLatin1());
        blob[blob.size() - 1] = static_cast<char>(blob[blob.size() - 1] ^ 0x01);
        QTest::newRow("flipped last byte") << QStringLiteral("ls1:") + QString::fromLatin1(blob.toBase64());

        // A well-formed value wrapped under a different key, so its shape gives no reason to
        // reject it; only the key is wrong.
        WrappingKeyStore otherKeys(fileOnly(_dir.filePath(QStringLiteral("other.key"))));
        DeviceChannelHost other = hostWith(&otherKeys);
        QTest::newRow("another key file") << wrapVia(other, "some secret bytes");

        QTest::newRow("bare prefix") << QStringLiteral("ls1:");
        QTest::newRow("not base64") << QStringLiteral("ls1:%%%not-base64%%%");
        QTest::newRow("empty") << QString();
        // The payload is the intact one from above, so the prefix alone must cause the refusal.
        QTest::newRow("windows prefix") << QStringLiteral("dp1:") + wrapped.mid(4);
        // 20 characters are the 4 of the prefix plus 16 of base64, which decode to just 12 bytes.
        QTest::newRow("truncated") << wrapped.left(20);
    }

    void unwrapRejectsAnythingElse()
    {
        QFETCH(QString, ciphertext);
        // Must be the same b.key the data function used. With a fresh key every row would fail for
        // that reason alone, and the flipped byte or changed prefix would prove nothing.
        WrappingKeyStore keys(fileOnly(_dir.filePath(QStringLiteral("b.key"))));
        DeviceChannelHost host = hostWith(&keys);
        const ChannelReply reply =
            call(host, QStringLiteral("unwrapDeviceSecret"), args({{QStringLiteral("ciphertext"), ciphertext}}));
        // Rejection is not a channel error: the call succeeds and the null result says there is no
        // secret to return.
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        QVERIFY(reply.result.isNull());
    }

    // Rows go from a bad value, through a missing or wrongly typed one, to arguments that are no
    // map at all. Each must give the same null answer as a failed unwrap.
    void wrapRejectsBadInput_data()
    {
        QTest::addColumn<QCborValue>("arguments");
        QTest::newRow("empty") << QCborValue(args({{QStringLiteral("plaintext"), QString()}}));
        QTest::newRow("not base64") << QCborValue(args({{QStringLiteral("plaintext"), QStringLiteral("@@@@")}}));
        QTest::newRow("missing argument") << QCborValue(QCborMap());
        QTest::newRow("wrong type") << QCborValue(args({{QStringLiteral("plaintext"), 42}}));
        QTest::newRow("arguments not a map") << QCborValue(QStringLiteral("c2VjcmV0"));
    }

    void wrapRejectsBadInput()
    {
        QFETCH(QCborValue, arguments);
        WrappingKeyStore keys(fileOnly(_dir.filePath(QStringLiteral("c.key"))));
        DeviceChannelHost host = hostWith(&keys);
        const ChannelReply reply = call(host, QStringLiteral("wrapDeviceSecret"), arguments);
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        QVERIFY(reply.result.isNull());
    }

    void aCorruptKeyFileIsNeverReplaced()
    {
        const QString path = _dir.filePath(QStringLiteral("short.key"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("too short");
        file.close();
        // Owner-only access rules out a refusal over permissions, so what remains to reject is the
        // content.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        WrappingKeyStore keys(fileOnly(path));
        DeviceChannelHost host = hostWith(&keys);
        QVERIFY(wrapVia(host, "x").isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Overwriting the file with a new key would make secrets wrapped under the old one
        // unrecoverable, so it must stay byte for byte as it was, even after a failed wrap.
        QCOMPARE(file.readAll(), QByteArray("too short"));
    }

    void keyFilesOthersCanReachAreRefusedWithAReason()
    {
        struct Case
        {
            QFileDevice::Permissions permissions;
            bool used;
        };
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // One accepted case beside three that differ by a single extra bit, so a refusal can be
        // pinned on that bit. Group access counts as much as access by others.
        const QList<Case> cases = {
            {owner, true},
            {owner | QFileDevice::ReadOther, false},
            {owner | QFileDevice::ReadGroup, false},
            {owner | QFileDevice::WriteGroup, false},
        };
        for (const Case& c : cases) {
            // The permission bits in hex give each case its own file: owner read and write is
            // 0x6000, hence perm-6000.key, and adding ReadOther gives perm-6004.key.
            const QString path = _dir.filePath(QStringLiteral("perm-%1.key").arg(int(c.permissions), 0, 16));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(WrappingKeyStore::keySize, 'k'));
            file.close();
            QVERIFY(QFile::setPermissions(path, c.permissions));
            // Has to be registered before the store exists, since the warning may come at any
            // point from there on. Qt Test also fails the function if the announced message never
            // appears, so this checks the reason too.
            if (!c.used)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refusing .*other users can access it")));
            WrappingKeyStore keys(fileOnly(path));
            DeviceChannelHost host = hostWith(&keys);
            QCOMPARE(!wrapVia(host, "x").isEmpty(), c.used);
            // Never replaced: the user's key stays as it was.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray(WrappingKeyStore::keySize, 'k'));
            file.close();
        }

        // A folder that cannot be made says so instead of failing without a word.
        const QString blocker = _dir.filePath(QStringLiteral("not-a-folder"));
        // A plain file takes the place of the parent folder, so creating anything below it fails
        // whatever rights the test runs with. The pattern accepts either wording, depending on
        // which step notices first.
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("(Cannot read|Cannot create the folder) .*not-a-folder")));
        WrappingKeyStore keys(fileOnly(blocker + QStringLiteral("/k.key")));
        DeviceChannelHost host = hostWith(&keys);
        QVERIFY(wrapVia(host, "x").isEmpty());
    }

    void dispatcherAnswersByMethod()
    {
        WrappingKeyStore keys(fileOnly(_dir.filePath(QStringLiteral("d.key"))));
        DeviceChannelHost host = hostWith(&keys, [] { return std::optional<QString>(QStringLiteral("machine-1")); });

        ChannelReply reply = call(host, QStringLiteral("getDeviceUniqueId"));
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        QCOMPARE(reply.result.toString(), QStringLiteral("machine-1"));

        reply = call(host, QStringLiteral("openAppSettings"));
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        // The default of true matters: a null or non-boolean result would turn into true and fail,
        // so only a real false from the callback passes.
        QCOMPARE(reply.result.toBool(true), false);

        // These names get notImplemented even with a plausible argument, which a caller can tell
        // apart from a method that ran and failed.
        for (const char* method : {"noSuchMethod", "installPackage", "authenticateBiometric", "pickRescueFile",
                                   "setHideToBackgroundOnClose"}) {
            reply = call(host, QString::fromLatin1(method),
                         args({{QStringLiteral("filePath"), QStringLiteral("/tmp/anything")}}));
            QVERIFY2(reply.kind == ChannelReply::Kind::notImplemented, method);
        }

        QCOMPARE(call(host, QStringLiteral("bringToForeground")).result.toBool(), true);
        QCOMPARE(call(host, QStringLiteral("minimizeToBackground")).result.toBool(), true);
    }

    void anUnsavedDeviceIdIsAnError()
    {
        // The callback returns an empty optional, meaning no id could be provided. Unlike a
        // refused secret, this must surface as an error with a code, not as a null success.
        DeviceChannelHost host = hostWith(nullptr, [] { return std::optional<QString>(); });
        const ChannelReply reply = call(host, QStringLiteral("getDeviceUniqueId"));
        QCOMPARE(reply.kind, ChannelReply::Kind::error);
        QCOMPARE(reply.errorCode, QStringLiteral("DEVICE_ID_UNAVAILABLE"));
    }

    void sensitiveClipboardWithoutAClipboardAnswersFalse()
    {
        // This test runs without a GUI application, so there is no clipboard to own; the
        // cross-process behaviour is tested on the X server.
        DeviceChannelHost host = hostWith(nullptr);
        const ChannelReply reply = call(host, QStringLiteral("copySensitiveClipboard"),
                                        args({{QStringLiteral("text"), QStringLiteral("123456")}}));
        QCOMPARE(reply.kind, ChannelReply::Kind::success);
        // Compared as a CBOR value because toBool() would also give false for a null result.
        QCOMPARE(reply.result, QCborValue(false));
    }

    void quickFillMethodsFollowTheDesktop()
    {
        FakeQuickFill quickFill;
        DeviceChannelHost::Services services;
        services.quickFill = &quickFill;
        DeviceChannelHost host(services);
        // Packs the capabilities into one string: four digits in the order of the keys below, then
        // the label. "1011 Ctrl+Alt+L" means everything is supported but the hotkey isn't
        // registered. A missing key counts as 0.
        const auto flags = [&host, this] {
            const QCborMap caps = call(host, QStringLiteral("getDesktopAutofillCapabilities")).result.toMap();
            QString text;
            for (const char* key : {"globalHotkeySupported", "globalHotkeyRegistered", "autoTypeSupported",
                                    "sensitiveClipboardSupported"})
                text += caps.value(QLatin1String(key)).isTrue() ? QLatin1Char('1') : QLatin1Char('0');
            return text + QLatin1Char(' ') + caps.value(QStringLiteral("hotkeyLabel")).toString();
        };
        QCOMPARE(flags(), QStringLiteral("1011 Ctrl+Alt+L"));
        // Without arguments the hotkey is switched on.
        QCOMPARE(call(host, QStringLiteral("setGlobalQuickFillHotkeyEnabled")).result, QCborValue(true));
        QCOMPARE(flags(), QStringLiteral("1111 Ctrl+Alt+L"));
        QCOMPARE(call(host, QStringLiteral("setGlobalQuickFillHotkeyEnabled"), args({{QStringLiteral("enabled"), false}}))
                     .result,
                 QCborValue(true));
        QCOMPARE(flags(), QStringLiteral("1011 Ctrl+Alt+L"));
        // Held by another program: refused, and reported as not registered.
        quickFill.grabAnswer = false;
        QCOMPARE(call(host, QStringLiteral("setGlobalQuickFillHotkeyEnabled")).result, QCborValue(false));
        QCOMPARE(flags(), QStringLiteral("1011 Ctrl+Alt+L"));

        QCOMPARE(call(host, QStringLiteral("performAutoType"),
                      args({{QStringLiteral("username"), QStringLiteral("u")}, {QStringLiteral("password"), QStringLiteral("p")}}))
                     .result,
                 QCborValue(true));
        QCOMPARE(quickFill.typed.size(), 1);
        // The final false shows that Enter is not pressed unless the caller asks for it.
        QCOMPARE(quickFill.typed.at(0), std::make_tuple(QStringLiteral("u"), QStringLiteral("p"), false));

        // Away from X11 (or with no backend at all) every flag is false and nothing acts.
        quickFill.supported = false;
        QCOMPARE(flags(), QStringLiteral("0000 Ctrl+Alt+L"));
        QCOMPARE(call(host, QStringLiteral("setGlobalQuickFillHotkeyEnabled")).result, QCborValue(false));
        QCOMPARE(call(host, QStringLiteral("performAutoType"), args({{QStringLiteral("username"), QStringLiteral("u")}}))
                     .result,
                 QCborValue(false));
        // The fake would have recorded the call and answered true, so an unchanged count shows the
        // host refused before reaching the backend.
        QCOMPARE(quickFill.typed.size(), 1);
        DeviceChannelHost bare = hostWith(nullptr);
        QCOMPARE(call(bare, QStringLiteral("getDesktopAutofillCapabilities")).result.toMap().value(QStringLiteral("autoTypeSupported")),
                 QCborValue(false));
        QCOMPARE(call(bare, QStringLiteral("performAutoType"), args({{QStringLiteral("password"), QStringLiteral("p")}})).result,
                 QCborValue(false));
    }

    void argumentRules()
    {
        // Both values have the wrong type on purpose: a number where text is wanted, and the text
        // "true" where a boolean is wanted.
        const QCborMap map = args({{QStringLiteral("text"), 5}, {QStringLiteral("flag"), QStringLiteral("true")}});
        QCOMPARE(ChannelCodec::stringArgument(map, QStringLiteral("text")), QString());
        QCOMPARE(ChannelCodec::stringArgument(map, QStringLiteral("missing")), QString());
        // Asking with both defaults shows that the text "true" is not parsed: the answer follows
        // the default each time. Arguments that are no map also give the default, while a real
        // false overrides a default of true.
        QCOMPARE(ChannelCodec::boolArgument(map, QStringLiteral("flag"), true), true);
        QCOMPARE(ChannelCodec::boolArgument(map, QStringLiteral("flag"), false), false);
        QCOMPARE(ChannelCodec::boolArgument(QCborValue(QStringLiteral("x")), QStringLiteral("enabled"), true), true);
        QCOMPARE(ChannelCodec::boolArgument(args({{QStringLiteral("enabled"), false}}), QStringLiteral("enabled"), true),
                 false);
    }
};

// Starts a QCoreApplication without a GUI, which gives waitFor its event loop and needs no
// display.
QTEST_GUILESS_MAIN(DeviceChannelHostTest)
#include "device_channel_host_test.moc"
