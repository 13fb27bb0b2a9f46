#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class AppButton;
class DialogCard;
class InlineMessage;
class QLabel;
class ParagraphLabel;

// Asks whether to log out of the signed-in account. It only asks: true from "Log Out", false
// from "Cancel", none when closed otherwise (Escape or a click outside).
class LogoutConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 340;

    // `accountLabel`: the user's phone, else the user name, else empty (a question without it).
    static QCoro::Task<std::optional<bool>> show(QWidget* context, QString accountLabel);

    explicit LogoutConfirmDialog(QString accountLabel, QWidget* parent = nullptr);
    void retranslate();

private:
    QString _accountLabel;
    DialogCard* _card;
    QLabel* _badge;
    QLabel* _title;
    ParagraphLabel* _question;
    InlineMessage* _warning;
    AppButton* _cancel;
    AppButton* _confirm;
};
