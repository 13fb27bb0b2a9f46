#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The consent panel: notice, links to both legal documents, "Disagree" and "Agree &
// Continue". Agreeing stores the acceptance and then calls onAgreed; declining opens a
// warning that offers agreeing after all or leaving the app. Taps on agree while the
// acceptance is being stored, or after it was stored, are ignored: onAgreed runs once.
class PrivacyAgreementDialog : public QFrame
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;

    explicit PrivacyAgreementDialog(std::function<void()> onAgreed, QWidget* parent = nullptr);

    bool isAgreeing() const { return _agreeing; }

    // The button actions; `context` is the widget the action came from.
    QCoro::Task<void> _handleAgree(QWidget* context);
    void _handleDisagree();

protected:
    // Texts follow the language of the scope the widget is shown in.
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void retranslate();
    QWidget* buildWarning();

    std::function<void()> _onAgreed;
    bool _agreeing = false;
    bool _agreed = false;
    QLabel* _title = nullptr;
    QLabel* _content = nullptr;
    QPushButton* _userAgreementLink = nullptr;
    QLabel* _andLabel = nullptr;
    QPushButton* _privacyLink = nullptr;
    QPushButton* _disagreeButton = nullptr;
    QPushButton* _agreeButton = nullptr;
};
