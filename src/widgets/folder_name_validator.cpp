/*
 * Filters text through FolderUtils::filterInput in place, passing the cursor along, and accepts
 * whatever is left.
 */
#include "widgets/folder_name_validator.h"

#include "core/utils/folder_utils.h"

QValidator::State FolderNameValidator::validate(QString& input, int& pos) const
{
    input = FolderUtils::filterInput(input, &pos);
    return Acceptable;
}

void FolderNameValidator::fixup(QString& input) const
{
    input = FolderUtils::filterInput(input);
}
