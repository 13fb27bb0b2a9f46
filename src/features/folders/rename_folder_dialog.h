#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class AppButton;
class DialogCard;
class InlineMessage;
class QLabel;
class QLineEdit;

// Asks for a folder's new name and checks it: empty, then characters, then unchanged (closes
// with no name), then taken by another folder. Typing clears a shown error.
class RenameFolderDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 400;

    // The accepted new name, trimmed; none when closed, cancelled or left unchanged.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QSet<QString> existingFolders,
                                                    QString currentName);

    RenameFolderDialog(QSet<QString> existingFolders, QString currentName, QWidget* parent = nullptr);

    // The Confirm button and Enter in the field.
    void confirm();
    std::optional<QString> errorText() const { return _error; }
    QLineEdit* field() const { return _field; }

    void retranslate();

private:
    void showError(const std::optional<QString>& error);

    QSet<QString> _existing;
    QString _current;
    std::optional<QString> _error;
    DialogCard* _card;
    QLabel* _label;
    QLineEdit* _field;
    InlineMessage* _message;
    AppButton* _cancel;
    AppButton* _confirm;
};
