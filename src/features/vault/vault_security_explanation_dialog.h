#pragma once

#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <QList>

class AppButton;
class ParagraphLabel;
class QLabel;

// How the vault encryption protects the user's data, in four points. The figures (iterations,
// key size, recovery key length) are those of the vault's own key hierarchy, so the text
// cannot drift from what the code does.
class VaultSecurityExplanationDialog : public DialogCard
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 440;

    explicit VaultSecurityExplanationDialog(QWidget* parent = nullptr);

    // Completes when the dialog closes (Got it, a tap outside or Escape).
    static QCoro::Task<void> show(QWidget* context);

private:
    void retranslate();

    QList<QLabel*> _headings;
    QList<ParagraphLabel*> _bodies;
    AppButton* _gotIt;
};
