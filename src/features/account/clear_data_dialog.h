#pragma once

#include "widgets/danger_confirm_dialog.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

class AccountDialogOperations;
class AppButton;
class CheckRow;
class InlineMessage;
class QLabel;
class QLineEdit;
class StatusPill;

// The guarded purge of the data this device holds: it shows what would be lost, warns by
// whether the user works offline, offers a backup export first, and purges only after the
// keyword is typed and the consequences acknowledged. What is removed is the session's choice.
class ClearDataDialog : public DangerConfirmDialog
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;
    using ExportCallback = std::function<QCoro::Task<void>()>;

    ClearDataDialog(AccountDialogOperations* operations, QWidget* parent = nullptr);

    // True when the purge ran; false from Cancel and from "Export Backup First" (the export
    // then starts); none from Escape.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, AccountDialogOperations* operations,
                                                 ExportCallback exportBackup);

    // The keyword, blanks around it ignored: "清空", or "CLEAR" in any letter case, whatever
    // the language of the interface.
    static bool isKeywordMatched(const QString& text);

    bool isConfirmEnabled() const;

    QCoro::Task<void> handleConfirmClear();

signals:
    void exportRequested();

private:
    void retranslate();
    void refresh() override;

    AccountDialogOperations* _operations;

    QLabel* _title = nullptr;
    StatusPill* _badge = nullptr;
    QLabel* _counts = nullptr;
    InlineMessage* _passkeyWarning = nullptr;
    InlineMessage* _notice = nullptr;
    AppButton* _exportButton = nullptr;
    QLabel* _instruction = nullptr;
    QLineEdit* _keyword = nullptr;
    CheckRow* _ack = nullptr;
    QLabel* _error = nullptr;
};
