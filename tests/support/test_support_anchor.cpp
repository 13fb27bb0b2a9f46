// Keeps the test support library non-empty before any fixture exists.
namespace qd_test_support {
int anchor = 0;
}
