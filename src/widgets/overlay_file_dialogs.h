#pragma once

#include "core/services/backup/file_dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

// The file picker and the save dialog as Qt's own file dialog (never the platform's) inside a
// layer of the window's overlay, so the app lock and the scrim cover it like any dialog.
class OverlayFileDialogs : public FileDialogs
{
public:
    // `context` names the window whose overlay shows the dialogs.
    explicit OverlayFileDialogs(QWidget* context = nullptr);
    void setContext(QWidget* context) { _context = context; }

    QCoro::Task<std::optional<QString>> pickFile(QString title) override;
    // pickFile showing only the files `nameFilters` match (Qt's "Images (*.png *.jpg)" form);
    // a typed path is still taken as it is.
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList nameFilters);
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) override;

private:
    QPointer<QWidget> _context;
};
