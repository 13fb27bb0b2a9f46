#pragma once

#include "core/utils/fast_string_hash.h"

#include <deque>
#include <unordered_map>

// A map that holds at most `capacity` entries and drops the oldest inserted entry to make
// room for a new one. Lookups do not refresh an entry's age.
template <typename Key, typename Value, typename Hash = FastStringHash>
class BoundedFifoCache
{
public:
    explicit BoundedFifoCache(std::size_t capacity) : _capacity(capacity) { _map.reserve(capacity + 1); }

    const Value* find(const Key& key) const
    {
        const auto it = _map.find(key);
        return it == _map.end() ? nullptr : &it->second;
    }

    bool contains(const Key& key) const { return _map.find(key) != _map.end(); }

    void insert(const Key& key, Value value)
    {
        const auto [it, inserted] = _map.try_emplace(key, std::move(value));
        if (!inserted) {
            it->second = std::move(value);
            return;
        }
        _order.push_back(key);
        if (_map.size() > _capacity) {
            _map.erase(_order.front());
            _order.pop_front();
        }
    }

    void clear()
    {
        _map.clear();
        _order.clear();
    }

    std::size_t size() const { return _map.size(); }
    std::size_t capacity() const { return _capacity; }

private:
    std::size_t _capacity;
    std::unordered_map<Key, Value, Hash> _map;
    std::deque<Key> _order;
};
