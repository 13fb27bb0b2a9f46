#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <optional>

class DialogCard;
class AppButton;

// Every existing folder in one scrolling list; a row closes the dialog with its name, Cancel,
// Escape and the scrim with none.
class FolderSelectDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QStringList folders);

    explicit FolderSelectDialog(QStringList folders, QWidget* parent = nullptr);

    void retranslate();

private:
    DialogCard* _card;
    AppButton* _cancel;
};
