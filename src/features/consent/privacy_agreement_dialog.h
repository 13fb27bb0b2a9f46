#pragma once

#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <functional>

class AppButton;
class ParagraphLabel;
class QLabel;

// The consent panel: notice, links to both legal documents, "Disagree" and "Agree &
// Continue". Agreeing stores the acceptance and then calls onAgreed; declining opens a
// warning that offers agreeing after all or leaving the app. Taps on agree while the
// acceptance is being stored, or after it was stored, are ignored: onAgreed runs once.
class PrivacyAgreementDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;
    static constexpr int warningMaxWidth = 380;

    explicit PrivacyAgreementDialog(std::function<void()> onAgreed, QWidget* parent = nullptr);

    // The button actions; `context` is the widget the action came from.
    QCoro::Task<void> handleAgree(QWidget* context);
    void handleDisagree();

private:
    void build();
    void retranslate();
    QWidget* buildWarning();

    std::function<void()> _onAgreed;
    bool _agreeing = false;
    bool _agreed = false;
    QLabel* _title = nullptr;
    ParagraphLabel* _content = nullptr;
    AppButton* _userAgreementLink = nullptr;
    QLabel* _andLabel = nullptr;
    AppButton* _privacyLink = nullptr;
    AppButton* _disagreeButton = nullptr;
    AppButton* _agreeButton = nullptr;
};
