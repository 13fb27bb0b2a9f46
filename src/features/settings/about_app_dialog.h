#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class AppButton;
class DialogCard;
class IconSquare;
class QLabel;

// Who makes the application, its version and four short claims about it. A click outside,
// Escape or "Got it" closes it.
class AboutAppDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 420;
    static constexpr const char* iconAsset = ":/assets/images/icons/icon_with_background.png";

    static QCoro::Task<void> show(QWidget* context);

    explicit AboutAppDialog(QWidget* parent = nullptr);
    void retranslate();

private:
    DialogCard* _card;
    QLabel* _name;
    QLabel* _version;
    QLabel* _developer;
    QLabel* _filing;
    QLabel* _description;
    QList<QLabel*> _features;
    AppButton* _gotIt;
};
