#pragma once

#include <QHash>

#include <deque>
#include <optional>

// A map that holds at most `capacity` entries and drops the oldest inserted entry to make
// room for a new one. Lookups do not refresh an entry's age.
template <typename Key, typename Value>
class BoundedFifoCache
{
public:
    explicit BoundedFifoCache(qsizetype capacity) : _capacity(capacity) {}

    const Value* find(const Key& key) const
    {
        const auto it = _map.constFind(key);
        return it == _map.cend() ? nullptr : &it.value();
    }

    bool contains(const Key& key) const { return _map.contains(key); }

    void insert(const Key& key, Value value)
    {
        if (auto it = _map.find(key); it != _map.end()) {
            it.value() = std::move(value);
            return;
        }
        if (_map.size() >= _capacity && !_order.empty()) {
            _map.remove(_order.front());
            _order.pop_front();
        }
        _map.insert(key, std::move(value));
        _order.push_back(key);
    }

    void clear()
    {
        _map.clear();
        _order.clear();
    }

    qsizetype size() const { return _map.size(); }
    qsizetype capacity() const { return _capacity; }

private:
    qsizetype _capacity;
    QHash<Key, Value> _map;
    std::deque<Key> _order;
};
