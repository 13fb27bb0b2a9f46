#pragma once

#include "core/utils/json_reader.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <vector>

// What the fake server knows: users, their sessions, and each user's vault. Plain data with
// small helpers; the routes of FakeServer change it, tests read and seed it directly.
//
// Versions: each vault has one version counter, bumped by every change (create, update,
// delete, batch, encryption switch). A record's "sync_version" is the vault version of its
// last change; every deletion is logged with the version it made.
class FakeServerState
{
public:
    struct Vault
    {
        // Server form of each record: "id", the fields of the create payload, then
        // "sync_version", "created_at", "updated_at".
        std::map<qint64, Json> records;
        qint64 version = 0;
        // (record id, vault version of the deletion), oldest first.
        std::vector<std::pair<qint64, qint64>> deletions;
        // A "changes" request with a cursor below this gets a full snapshot (deletion log
        // pruned on the server).
        qint64 deletionLogHorizon = 0;
        bool isEncrypted = false;
        QString vaultSalt, vaultAuthHash, recoverySalt, recoveryAuthHash, recoveryEncryptedKey;
        int vaultKdfIterations = 60000;
    };

    struct User
    {
        qint64 id = 0;
        QString username;
        QString password;
        QString phone;
        QString email;
        QString avatar;
        Vault vault;
        // For the AI subsystem's ready event; nothing here changes them.
        qint64 aiUpdatedAt = 0;
        int pendingAiCount = 0;
    };

    struct Session
    {
        qint64 userId = 0;
        QString clientId; // the client that signed in
    };

    struct SmsRequest
    {
        QString phone;
        QString purpose;
        Json body;
        QString code;
    };

    // One change of a vault, as the event stream reports it.
    struct Change
    {
        QString op; // "upsert", "delete", "vault_rekeyed", "vault_disabled"
        std::vector<qint64> recordIds;
        qint64 prevSyncVersion = 0;
        qint64 syncVersion = 0;
    };

    // Accounts and sessions.
    qint64 addUser(const QString& username, const QString& password, const QString& phone = {},
                   const QString& email = {});
    User* user(qint64 id);
    User* userByIdentifier(const QString& identifier); // user name, phone or e-mail
    User* userByPhone(const QString& phone);
    bool removeUser(qint64 id);
    QString issueToken(qint64 userId, const QString& clientId = {});
    void revokeToken(const QString& token);
    std::optional<Session> session(const QString& token) const;
    QList<QString> tokensOf(qint64 userId) const;
    Json userJson(const User& user) const;

    // SMS codes: every send makes a new six-digit code for the phone.
    QString sendSmsCode(const QString& phone, const QString& purpose, const Json& body);
    bool consumeSmsCode(const QString& phone, const QString& code);
    std::optional<QString> lastSmsCode(const QString& phone) const;
    const QList<SmsRequest>& smsRequests() const { return _smsRequests; }

    // Vault operations. Payloads are the create payload of a record.
    Json createRecord(qint64 userId, const Json& payload, Change* change = nullptr);
    // None when the record does not exist.
    std::optional<Json> updateRecord(qint64 userId, qint64 recordId, const Json& payload, Change* change = nullptr);
    // One change for the whole batch; answers the stored records in order.
    Json createRecords(qint64 userId, const Json& payloads, Change* change = nullptr);
    bool deleteRecord(qint64 userId, qint64 recordId, Change* change = nullptr);
    // Replaces the vault's records by the given items (encryption switch, recovery reset).
    // Items with a known "id" keep it; others get new ids; records not named are deleted.
    void replaceAllRecords(User& user, const Json& items, const QString& op, Change* change);
    QList<Json> records(qint64 userId) const;
    std::optional<Json> record(qint64 userId, qint64 recordId) const;

    // Answers of the changes and sync-check endpoints from the vault state.
    Json changesSince(const User& user, std::optional<qint64> since) const;
    Json syncCheck(const User& user, std::optional<qint64> since) const;
    Json securityInfo(const User& user) const;

    // The captcha set-up the server gives.
    Json captchaConfig = Json{{"scene", "mobile"}, {"version", "v2"}, {"captchaId", "test-captcha"},
                              {"verificationPagePath", "/captcha/verify"}};

    // Ids of new records; far below 10^12 like real server ids.
    qint64 nextRecordId = 1001;
    qint64 nextUserId = 1;

private:
    static Json serverForm(qint64 id, const Json& payload, qint64 version, const QString& createdAt);
    static QString now();
    void bump(Vault& vault, Change* change, const QString& op);

    std::map<qint64, User> _users;
    QHash<QString, Session> _sessions;
    QHash<QString, QString> _smsCodes;
    QList<SmsRequest> _smsRequests;
    int _tokenCounter = 0;
};
