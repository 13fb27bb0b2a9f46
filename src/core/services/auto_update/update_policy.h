#pragma once

// Whether the app updates itself: on Windows and Linux; the systems with a store or their
// own installer handling (Android, iOS, HarmonyOS, macOS) do not.
class UpdatePolicy
{
public:
    UpdatePolicy() = delete;
    static bool isInAppUpdateEnabled();
};
