/*
 * Keeps accounts, sign-in sessions, SMS codes and versioned vaults in memory and answers sync
 * questions from them. Vault writes first raise the vault version through bump, then stamp the new
 * number on the records they store or the deletions they log. That shared numbering lets
 * changesSince and syncCheck compare one client cursor with records and deletions alike. A caller
 * that passes a Change gets the operation, the ids and the versions before and after, ready to
 * report.
 */
#include "support/fake_server_state.h"

#include <QRandomGenerator>
#include <set>

namespace {

std::string str(const QString& text)
{
    return text.toStdString();
}

// Keys the server owns; a payload never sets them.
bool isServerKey(const std::string& key)
{
    // Both spellings are listed, so a client may send a fetched record back whole without its old
    // id, version or times overriding the new ones.
    static const std::set<std::string> keys = {"id", "sync_version", "syncVersion", "created_at", "updated_at",
                                               "vaultUpdatedAt", "createdAt", "updatedAt"};
    return keys.count(key) > 0;
}

} // namespace

QString FakeServerState::now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// User names, phones and e-mails are not checked for duplicates; the lookups below return the user
// with the lowest id, since the map is ordered by id.
qint64 FakeServerState::addUser(const QString& username, const QString& password, const QString& phone,
                                const QString& email)
{
    const qint64 id = nextUserId++;
    User& user = _users[id];
    user.id = id;
    user.username = username;
    user.password = password;
    user.phone = phone;
    user.email = email;
    return id;
}

// The pointer leads into the map itself, so changes through it are kept. It stays valid while
// other users come and go, until this user is removed.
FakeServerState::User* FakeServerState::user(qint64 id)
{
    const auto it = _users.find(id);
    return it == _users.end() ? nullptr : &it->second;
}

FakeServerState::User* FakeServerState::userByIdentifier(const QString& identifier)
{
    for (auto& [id, user] : _users) {
        // Phone and e-mail may be empty on a user, so an empty identifier would otherwise match
        // the first account without one.
        if (identifier.isEmpty())
            break;
        if (user.username == identifier || user.phone == identifier || user.email == identifier)
            return &user;
    }
    return nullptr;
}

FakeServerState::User* FakeServerState::userByPhone(const QString& phone)
{
    for (auto& [id, user] : _users) {
        if (!phone.isEmpty() && user.phone == phone)
            return &user;
    }
    return nullptr;
}

bool FakeServerState::removeUser(qint64 id)
{
    // tokensOf returns its own list, so removing sessions here does not disturb the loop.
    for (const QString& token : tokensOf(id))
        _sessions.remove(token);
    return _users.erase(id) > 0;
}

QString FakeServerState::issueToken(qint64 userId, const QString& clientId)
{
    // The counter keeps tokens distinct even if the random part repeats. The first token for user
    // 1 is "tk-1-1-" followed by 16 hex digits, padded with zeros.
    const QString token = QStringLiteral("tk-%1-%2-%3")
                              .arg(userId)
                              .arg(++_tokenCounter)
                              .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    _sessions.insert(token, Session{userId, clientId});
    return token;
}

void FakeServerState::revokeToken(const QString& token)
{
    _sessions.remove(token);
}

std::optional<FakeServerState::Session> FakeServerState::session(const QString& token) const
{
    const auto it = _sessions.constFind(token);
    // A session counts only while its user exists, so a token whose account is gone reads as
    // unknown.
    if (it == _sessions.constEnd() || !_users.count(it->userId))
        return std::nullopt;
    return *it;
}

QList<QString> FakeServerState::tokensOf(qint64 userId) const
{
    QList<QString> tokens;
    for (auto it = _sessions.constBegin(); it != _sessions.constEnd(); ++it) {
        if (it->userId == userId)
            tokens.append(it.key());
    }
    return tokens;
}

Json FakeServerState::userJson(const User& user) const
{
    Json json = Json::object();
    json["id"] = user.id;
    json["username"] = str(user.username);
    // Unset texts are stored as empty strings but leave as JSON null; both branches are spelled as
    // Json to give the conditional one type.
    json["email"] = user.email.isEmpty() ? Json(nullptr) : Json(str(user.email));
    json["phone"] = user.phone.isEmpty() ? Json(nullptr) : Json(str(user.phone));
    json["avatar"] = user.avatar.isEmpty() ? Json(nullptr) : Json(str(user.avatar));
    json["isVaultEncrypted"] = user.vault.isEncrypted;
    return json;
}

QString FakeServerState::sendSmsCode(const QString& phone, const QString& purpose, const Json& body)
{
    // bounded excludes its upper limit, so codes run from 100000 to 999999 and never start with a
    // zero.
    const QString code = QString::number(100000 + QRandomGenerator::global()->bounded(900000));
    // insert replaces the phone's earlier code, so only the latest one can be consumed, while the
    // request list below keeps every send.
    _smsCodes.insert(phone, code);
    _smsRequests.append(SmsRequest{phone, purpose, body, code});
    return code;
}

bool FakeServerState::consumeSmsCode(const QString& phone, const QString& code)
{
    const auto it = _smsCodes.find(phone);
    // A wrong or empty code leaves the stored one in place, so the right code still works
    // afterwards. A match erases it, which makes each code good for one use.
    if (it == _smsCodes.end() || code.isEmpty() || *it != code)
        return false;
    _smsCodes.erase(it);
    return true;
}

std::optional<QString> FakeServerState::lastSmsCode(const QString& phone) const
{
    const auto it = _smsCodes.constFind(phone);
    if (it == _smsCodes.constEnd())
        return std::nullopt;
    return *it;
}

// Builds a stored record from scratch: payload fields without the server's keys, then the server's
// own values. A payload that is not an object gives a record with the server fields alone. The
// caller passes the creation time because an update must keep the old one, while the update time
// is taken here.
Json FakeServerState::serverForm(qint64 id, const Json& payload, qint64 version, const QString& createdAt)
{
    Json record = Json::object();
    record["id"] = id;
    if (payload.is_object()) {
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            if (!isServerKey(it.key()))
                record[it.key()] = it.value();
        }
    }
    record["sync_version"] = version;
    record["created_at"] = str(createdAt);
    record["updated_at"] = str(now());
    record["vaultUpdatedAt"] = version;
    return record;
}

// Raises the version by exactly one per operation, however many records it touches. From version
// 4, the change reports 4 as previous and 5 as current. Callers check that their target exists
// before calling this, so a failed operation leaves the version alone.
void FakeServerState::bump(Vault& vault, Change* change, const QString& op)
{
    const qint64 previous = vault.version;
    ++vault.version;
    if (change) {
        change->op = op;
        change->prevSyncVersion = previous;
        change->syncVersion = vault.version;
    }
}

Json FakeServerState::createRecord(qint64 userId, const Json& payload, Change* change)
{
    User* owner = user(userId);
    if (!owner)
        return Json(nullptr);
    // The bump comes before serverForm so that the record carries the version its own creation
    // made.
    bump(owner->vault, change, QStringLiteral("upsert"));
    const qint64 id = nextRecordId++;
    Json record = serverForm(id, payload, owner->vault.version, now());
    owner->vault.records[id] = record;
    if (change)
        change->recordIds = {id};
    return record;
}

std::optional<Json> FakeServerState::updateRecord(qint64 userId, qint64 recordId, const Json& payload, Change* change)
{
    User* owner = user(userId);
    if (!owner)
        return std::nullopt;
    const auto it = owner->vault.records.find(recordId);
    if (it == owner->vault.records.end())
        return std::nullopt;
    bump(owner->vault, change, QStringLiteral("upsert"));
    // The old creation time must be read before the next statement overwrites the record.
    const QString createdAt = JsonReader::toQString(it->second.value("created_at", Json("")));
    // The record is replaced, not merged: a field missing from the new payload is gone afterwards.
    it->second = serverForm(recordId, payload, owner->vault.version, createdAt);
    if (change)
        change->recordIds = {recordId};
    return it->second;
}

Json FakeServerState::createRecords(qint64 userId, const Json& payloads, Change* change)
{
    Json stored = Json::array();
    User* owner = user(userId);
    if (!owner || !payloads.is_array())
        return stored;
    // One bump covers the batch, so three payloads sent at version 4 are all stored with version
    // 5. An empty array still raises the version.
    bump(owner->vault, change, QStringLiteral("upsert"));
    std::vector<qint64> ids;
    for (const Json& payload : payloads) {
        const qint64 id = nextRecordId++;
        Json record = serverForm(id, payload, owner->vault.version, now());
        owner->vault.records[id] = record;
        stored.push_back(record);
        ids.push_back(id);
    }
    if (change)
        change->recordIds = ids;
    return stored;
}

bool FakeServerState::deleteRecord(qint64 userId, qint64 recordId, Change* change)
{
    User* owner = user(userId);
    if (!owner || !owner->vault.records.count(recordId))
        return false;
    bump(owner->vault, change, QStringLiteral("delete"));
    owner->vault.records.erase(recordId);
    // Logged with the version after the bump, so a client whose cursor is at the previous version
    // sees the deletion as newer.
    owner->vault.deletions.emplace_back(recordId, owner->vault.version);
    if (change)
        change->recordIds = {recordId};
    return true;
}

// Builds the new record map beside the old one, because known ids and creation times are looked up
// in the old map until the end. With records 1001 and 1002 and the next id at 1003, items naming
// 1001 and 5000 end up as 1001 and 1003, and 1002 is logged as deleted.
void FakeServerState::replaceAllRecords(User& owner, const Json& items, const QString& op, Change* change)
{
    Vault& vault = owner.vault;
    bump(vault, change, op);
    std::map<qint64, Json> next;
    std::vector<qint64> ids;
    if (items.is_array()) {
        for (const Json& item : items) {
            if (!item.is_object())
                continue;
            const qint64 requested = JsonReader::parseId(item.value("id", Json(nullptr)));
            // An id counts as known only if this vault holds it now; any other value gets a fresh
            // id, so clients cannot choose ids.
            const bool known = requested > 0 && vault.records.count(requested) > 0;
            const qint64 id = known ? requested : nextRecordId++;
            const QString createdAt =
                known ? JsonReader::toQString(vault.records[id].value("created_at", Json(""))) : now();
            next[id] = serverForm(id, item, vault.version, createdAt);
            ids.push_back(id);
        }
    }
    // Must run before the move below, while the old records can still be compared with the new
    // ones.
    for (const auto& [id, record] : vault.records) {
        if (!next.count(id))
            vault.deletions.emplace_back(id, vault.version);
    }
    vault.records = std::move(next);
    if (change)
        change->recordIds = ids;
}

QList<Json> FakeServerState::records(qint64 userId) const
{
    QList<Json> list;
    const auto it = _users.find(userId);
    if (it == _users.end())
        return list;
    for (const auto& [id, record] : it->second.vault.records)
        list.append(record);
    return list;
}

std::optional<Json> FakeServerState::record(qint64 userId, qint64 recordId) const
{
    const auto it = _users.find(userId);
    if (it == _users.end())
        return std::nullopt;
    const auto found = it->second.vault.records.find(recordId);
    if (found == it->second.vault.records.end())
        return std::nullopt;
    return found->second;
}

Json FakeServerState::changesSince(const User& owner, std::optional<qint64> since) const
{
    const Vault& vault = owner.vault;
    // With a horizon of 5, cursor 4 gets a full snapshot and cursor 5 a partial one. A missing,
    // zero or negative cursor also means full.
    const bool full = !since || *since <= 0 || *since < vault.deletionLogHorizon;
    Json records = Json::array();
    Json deleted = Json::array();
    for (const auto& [id, record] : vault.records) {
        // Testing full first matters: since may be empty then and must not be dereferenced. The
        // comparison is strict, so a client at version 5 is not sent version 5 again.
        if (full || record.value("sync_version", qint64(0)) > *since)
            records.push_back(record);
    }
    // A full snapshot lists no deletions, as it already holds every record that exists.
    if (!full) {
        for (const auto& [id, version] : vault.deletions) {
            if (version > *since)
                deleted.push_back(id);
        }
    }
    return Json{{"isFullSnapshot", full},
                {"records", records},
                {"deletedIds", deleted},
                {"latestSyncVersion", vault.version},
                {"isVaultEncrypted", vault.isEncrypted}};
}

Json FakeServerState::syncCheck(const User& owner, std::optional<qint64> since) const
{
    const Vault& vault = owner.vault;
    Json deleted = Json::array();
    // Without a cursor there is nothing to compare with: updates are reported, but no deleted ids.
    // Unlike changesSince, the horizon plays no part here.
    if (since) {
        for (const auto& [id, version] : vault.deletions) {
            if (version > *since)
                deleted.push_back(id);
        }
    }
    return Json{{"hasUpdates", !since || vault.version > *since},
                {"vaultUpdatedAt", vault.version},
                {"totalRecords", vault.records.size()},
                {"deletedIds", deleted}};
}

Json FakeServerState::securityInfo(const User& owner) const
{
    const Vault& vault = owner.vault;
    const auto textOrNull = [](const QString& text) { return text.isEmpty() ? Json(nullptr) : Json(str(text)); };
    return Json{{"isVaultEncrypted", vault.isEncrypted},
                {"vaultSalt", textOrNull(vault.vaultSalt)},
                {"recoverySalt", textOrNull(vault.recoverySalt)},
                {"recoveryEncryptedKey", textOrNull(vault.recoveryEncryptedKey)},
                {"vaultKdfIterations", vault.vaultKdfIterations},
                {"vaultUpdatedAt", vault.version}};
}
