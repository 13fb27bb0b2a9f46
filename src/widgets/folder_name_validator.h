#pragma once

#include <QValidator>

// Input filter of folder name fields: characters a folder name may not hold are dropped as
// they are typed or pasted, and the cursor stays where the user was typing.
class FolderNameValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};
