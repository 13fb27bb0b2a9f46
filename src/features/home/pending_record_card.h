#pragma once

#include "core/models/totp_record.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AppButton;
class DialogCard;
class QLabel;
class TotpClockTicker;

// Stands in for the record card until it is built: the record's title, account and live
// code with its seconds left, and buttons for the record actions. It says on screen that it
// is a stand-in.
class PendingRecordCard : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onTap;
        std::function<void()> onCopy;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        std::function<void()> onArchive;
        std::function<void()> onToggleFavorite;
    };

    PendingRecordCard(TotpRecord record, TotpClockTicker* ticker, Actions actions, QWidget* parent = nullptr);

    void setRecord(TotpRecord record);
    const TotpRecord& record() const { return _record; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return _expanded; }
    QString shownCode() const;

    void retranslate();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void tick();

    TotpRecord _record;
    QPointer<TotpClockTicker> _ticker;
    Actions _actions;
    bool _expanded = false;
    DialogCard* _card;
    QLabel* _title;
    QLabel* _subtitle;
    QLabel* _code;
    QLabel* _note;
    QWidget* _buttons;
    AppButton* _copy;
    AppButton* _edit;
    AppButton* _pin;
    AppButton* _archive;
    AppButton* _delete;
};
