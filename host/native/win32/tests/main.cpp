// The Windows services' tests, run under Wine by the test script: prints one line per test and
// "N passed, N failed" at the end; the exit code is 0 only when every test passed.
#include "test_registry.h"

#include <windows.h>

#include <objbase.h>

int main(int argc, char* argv[])
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int result = TestRegistry::runAll(argc > 1 ? argv[1] : "");
    CoUninitialize();
    return result;
}
