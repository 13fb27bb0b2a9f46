#pragma once

#include "core/models/vault_custom_field.h"

#include <optional>

enum class CustomFieldEditAction { save, remove };

// What the custom field dialog closed with: a saved field, or the request to delete the
// edited one.
struct CustomFieldEditResult
{
    CustomFieldEditAction action = CustomFieldEditAction::save;
    std::optional<VaultCustomField> field;

    static CustomFieldEditResult save(VaultCustomField field) { return {CustomFieldEditAction::save, std::move(field)}; }
    static CustomFieldEditResult deleteResult() { return {CustomFieldEditAction::remove, std::nullopt}; }
};
