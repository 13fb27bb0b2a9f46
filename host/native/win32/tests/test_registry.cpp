/*
 * Gathers tests while static objects are initialised, runs them in that order and counts a test as
 * passed when the shared failure counter has not moved during it.
 */
#include "test_registry.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace {
struct Test
{
    const char* name;
    std::function<void()> run;
};

std::vector<Test>& tests()
{
    // Built on first use, so registration from other source files works whatever order their
    // statics are initialised in.
    static std::vector<Test> all;
    return all;
}

int failures = 0;
} // namespace

bool TestRegistry::add(const char* name, std::function<void()> test)
{
    tests().push_back({name, std::move(test)});
    return true;
}

void TestRegistry::fail(const char* file, int line, const std::string& what)
{
    ++failures;
    std::printf("  FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

int TestRegistry::runAll(const std::string& filter)
{
    int passed = 0;
    int failed = 0;
    for (const Test& test : tests()) {
        if (!filter.empty() && std::string(test.name).find(filter) == std::string::npos)
            continue;
        const int before = failures;
        try {
            test.run();
        } catch (const std::exception& error) {
            fail(test.name, 0, std::string("exception: ") + error.what());
        }
        const bool ok = failures == before;
        std::printf("%s %s\n", ok ? "PASS" : "FAIL", test.name);
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A filter that matches no test gives 1, so a mistyped name cannot pass for success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
