// The signed-in user comes from the server's sign-in and "me" answers and is kept on the
// device: any bytes must read to a user or fail with a FormatException, and the copy the
// app keeps must read back as the same user.
#include "core/models/auth_user.h"
#include "core/utils/format_exception.h"
#include "fuzz_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> parsed = parseFuzzJson(data, size);
    if (!parsed)
        return 0;
    const Json& json = *parsed;
    try {
        const AuthUser user = AuthUser::fromJson(json);
        const AuthUser back = AuthUser::fromJson(Json::parse(user.toJson().dump()));
        if (back.id != user.id || back.username != user.username || back.email != user.email || back.phone != user.phone
            || back.avatar != user.avatar || back.isVaultEncrypted != user.isVaultEncrypted)
            __builtin_trap();
        (void)user.copyWith(!user.isVaultEncrypted).toJson().dump();
    } catch (const FormatException&) {
    }
    return 0;
}
