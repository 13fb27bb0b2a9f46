#pragma once

#include "core/services/storage/storage_startup_failure.h"

#include <QWidget>

class QLabel;
class QPushButton;

// Shown instead of consent or the session when the local store cannot start. The store
// holds the language setting, so every text is shown in Chinese and English together.
// Retry runs the store's start again; "move aside" renames the damaged store (never deletes
// it) and starts empty. Both only ask: the root view does the work.
class StorageErrorPage : public QWidget
{
    Q_OBJECT
public:
    explicit StorageErrorPage(const StorageStartupFailure& failure, QWidget* parent = nullptr);

    void setFailure(const StorageStartupFailure& failure);
    // A line under the reason (a retry that failed again, a rename that failed); empty hides it.
    void setNotice(const QString& notice);

    // Texts in Chinese and English, one line each.
    static QString reasonText(StorageStartupFailure::Reason reason);
    static QString stillFailing();
    static QString moveAsideFailed(const QString& error);

signals:
    void retryRequested();
    void moveAsideRequested();

private:
    QLabel* _text;
    QLabel* _notice;
    QPushButton* _retry;
    QPushButton* _moveAside;
};
