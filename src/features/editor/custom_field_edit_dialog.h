#pragma once

#include "core/models/vault_custom_field.h"
#include "features/editor/custom_field_edit_result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

class AppButton;
class DialogCard;
class FormFieldBox;
class AppComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class SecretLineEdit;

// Creates or edits one custom field: its name, type (text, hidden, URL) and value. Save needs
// a name; Delete (editing only) closes at once; every other way out goes through the close
// guard, which asks before dropping changes.
class CustomFieldEditDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 460;

    static QCoro::Task<std::optional<CustomFieldEditResult>> show(QWidget* context,
                                                                  std::optional<VaultCustomField> field);

    explicit CustomFieldEditDialog(std::optional<VaultCustomField> field, QWidget* parent = nullptr);
    ~CustomFieldEditDialog() override;

    bool isDirty() const;
    std::optional<QString> nameError() const { return _nameError; }

    // Tests: the clock of new field ids.
    void setClockForTesting(std::function<QDateTime()> clock) { _clock = std::move(clock); }

    void retranslate();
    QCoro::Task<void> handleCloseAttempt();

private:
    void onSave();
    void onTextChanged();
    void selectType(VaultCustomFieldType type);
    void setValue(const QString& value);
    void pasteValue();
    void refresh();

    std::optional<VaultCustomField> _field;
    QString _initialName;
    QString _initialValue;
    VaultCustomFieldType _initialType;
    VaultCustomFieldType _selectedType;
    QString _value;
    bool _syncing = false;
    std::optional<QString> _nameError;
    std::function<QDateTime()> _clock;

    DialogCard* _card;
    QLabel* _nameLabel;
    QLineEdit* _name;
    FormFieldBox* _nameBox;
    QLabel* _typeLabel;
    AppComboBox* _type;
    QLabel* _valueLabel;
    QStackedWidget* _forms;
    QPlainTextEdit* _textInput;
    QToolButton* _clearButton;
    SecretLineEdit* _hiddenInput;
    QToolButton* _hiddenPaste;
    QLineEdit* _urlInput;
    QToolButton* _urlPaste;
    AppButton* _delete = nullptr;
    AppButton* _save;
};
