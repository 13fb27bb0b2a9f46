#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <optional>

class DialogCard;
class AppButton;
class QListWidget;

// Every existing folder in one scrolling list; a row (tapped, or the current one by Enter or
// Space) closes the dialog with its name, Cancel, Escape and the scrim with none.
class FolderSelectDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QStringList folders);

    explicit FolderSelectDialog(QStringList folders, QWidget* parent = nullptr);

    void retranslate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DialogCard* _card;
    QListWidget* _list = nullptr;
    AppButton* _cancel;
};
