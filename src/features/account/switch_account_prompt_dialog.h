#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class AppButton;
class DialogCard;
class ParagraphLabel;
class QLabel;
class TapArea;

// Asks what happens to the records already on this device when another account signs in:
// true merges them into that account, false keeps that account's records only, none (the
// "Cancel Login" button) cancels the sign-in. Only a choice closes it: a click outside and
// Escape do nothing.
class SwitchAccountPromptDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 420;

    static QCoro::Task<std::optional<bool>> show(QWidget* context, int localRecordCount);

    explicit SwitchAccountPromptDialog(int localRecordCount, QWidget* parent = nullptr);
    void retranslate();

private:
    TapArea* choiceTile(const QString& name, bool recommended, QLabel*& title, QLabel*& note);

    int _count;
    DialogCard* _card;
    ParagraphLabel* _description;
    TapArea* _merge;
    QLabel* _mergeTitle;
    QLabel* _mergeNote;
    TapArea* _onlyNew;
    QLabel* _onlyNewTitle;
    QLabel* _onlyNewNote;
    AppButton* _cancel;
};
