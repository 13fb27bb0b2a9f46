#pragma once

#include "features/backup/backup_dialog_configs.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class ImportStrategyChoice;
class InlineMessage;

// Confirms a backup this device opened with its own key: the file, the record count, and
// merge or overwrite.
class DeviceBoundImportConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<ImportConfig>> show(QWidget* context, QString fileName, int recordCount);

    DeviceBoundImportConfirmDialog(QString fileName, int recordCount, QWidget* parent = nullptr);
    void retranslate();

private:
    QString _fileName;
    int _recordCount;
    DialogCard* _card;
    InlineMessage* _notice;
    ImportStrategyChoice* _strategy;
    AppButton* _cancel;
    AppButton* _primary;
};
