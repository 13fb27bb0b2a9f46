#pragma once

#include "core/services/storage/mapped_key_value_store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>


// One named instance of the memory-mapped store. Each value carries a one-byte type tag, so
// a key holds one type and a read with another type answers null. Failures throw.
class MappedStoreInstance
{
public:
    MappedStoreInstance(std::shared_ptr<MappedKeyValueStore> store, unsigned int dbi, QString name);

    const QString& name() const { return _name; }
    const std::shared_ptr<MappedKeyValueStore>& store() const { return _store; }

    std::optional<QString> getString(const QString& key);
    std::optional<std::int64_t> getInt(const QString& key);
    std::optional<bool> getBool(const QString& key);
    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, std::int64_t value);
    void setBool(const QString& key, bool value);
    // Many texts in one transaction.
    void setStrings(const std::vector<std::pair<QString, QString>>& entries);
    bool contains(const QString& key);
    void remove(const QString& key);
    void sync();
    // Keys that start with the prefix, in key order.
    QStringList keysWithPrefix(const QString& prefix);

    // Typed access inside one write transaction (see MappedKeyValueStore::update).
    class Transaction
    {
    public:
        Transaction(MappedWriteTxn& txn, unsigned int dbi) : _txn(txn), _dbi(dbi) {}
        std::optional<QString> getString(const QString& key);
        // A text's UTF-8 bytes in place (see MappedWriteTxn::view); none when absent or not text.
        std::optional<QByteArrayView> viewString(QByteArrayView utf8Key);
        void setString(const QString& key, const QString& value);
        void setStringUtf8(const QString& key, QByteArrayView utf8);
        void remove(const QString& key);
        QStringList keysWithPrefix(const QString& prefix);

    private:
        MappedWriteTxn& _txn;
        unsigned int _dbi;
    };
    // Reads and writes in one transaction: no other writer, in this or another process, comes
    // in between. The body may run more than once (when the map grows).
    void update(const std::function<void(Transaction&)>& body);
    // update on another thread (see MappedKeyValueStore::updateOffThread).
    MappedKeyValueStore::OffThreadUpdate updateOffThread(const std::function<void(Transaction&)>& body);
    // Reads in one read transaction: one snapshot for many keys; nothing may be written.
    void read(const std::function<void(Transaction&)>& body);

private:
    std::optional<QByteArray> tagged(const QString& key, char tag);

    std::shared_ptr<MappedKeyValueStore> _store;
    unsigned int _dbi;
    QString _name;
};
