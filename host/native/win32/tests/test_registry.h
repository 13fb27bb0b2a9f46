#pragma once

#include <functional>
#include <sstream>
#include <string>

// A small test runner for the Windows program (no Qt for Windows here): every test is a
// function; a check that fails prints where and what, and marks its test failed.
class TestRegistry
{
public:
    static bool add(const char* name, std::function<void()> test);
    // Runs every test (or those whose name contains the filter), prints "N passed, N failed".
    static int runAll(const std::string& filter);
    static void fail(const char* file, int line, const std::string& what);
};

#define QD_TEST(name)                                                                                                  \
    static void name();                                                                                                \
    [[maybe_unused]] static const bool name##_registered = TestRegistry::add(#name, name);                           \
    static void name()

#define QD_CHECK(condition)                                                                                            \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            TestRegistry::fail(__FILE__, __LINE__, #condition);                                                        \
    } while (false)

#define QD_CHECK_EQ(actual, expected)                                                                                  \
    do {                                                                                                               \
        const auto& qdActual = (actual);                                                                               \
        const auto& qdExpected = (expected);                                                                           \
        if (!(qdActual == qdExpected)) {                                                                               \
            std::ostringstream qdText;                                                                                 \
            qdText << #actual << " == " << #expected << " (got " << qdActual << ", expected " << qdExpected << ")";  \
            TestRegistry::fail(__FILE__, __LINE__, qdText.str());                                                      \
        }                                                                                                              \
    } while (false)
