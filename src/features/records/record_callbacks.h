#pragma once

#include <functional>

// What a record view reports to its owner. The views change no data: the home screen
// carries these out through the session.
struct RecordCallbacks
{
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    std::function<void()> onArchive;
    std::function<void()> onToggleFavorite;
};
