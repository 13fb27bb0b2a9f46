#pragma once

#include "core/services/storage/app_storage.h"

// The process's AppStorage as tests set it up: back to a fresh, empty memory backend with no
// start-up failure, for tests that initialise it more than once or must start from nothing.
// Closes a memory-mapped store that backed it.
//
//   TestAppStorage::useFreshMemory();
class TestAppStorage : public AppStorage
{
public:
    TestAppStorage() = delete;

    static void useFreshMemory();
};
