#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

// The close guard of a form in a dialog (the editor's notes and custom fields, the feedback):
// asks before what was typed is thrown away.
class DiscardChangesQuestion
{
public:
    // "Discard Changes" or "Continue Editing"; the scrim does not answer. True only when the
    // user chose to discard.
    static QCoro::Task<bool> confirm(QWidget* context, QString objectName, QString title, QString message,
                                     QString discardObjectName);
    // A sub-dialog's close attempt: closes at once when nothing changed, else asks with
    // confirm (a second attempt while the question is open does nothing) and closes only on
    // "Discard Changes".
    static QCoro::Task<void> closeOrConfirm(QWidget* dialog, bool dirty, QString objectName, QString title,
                                            QString message, QString discardObjectName);
};
