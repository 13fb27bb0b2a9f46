#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class ArchivedRecordsOperations;
class RecordActions;
class CenteredListView;
class PageBar;
class QLabel;
class QStackedWidget;

// The page of the records the user archived: each can be restored to the home list or
// deleted for good. It shows the session's archived records as they are at each change.
class ArchivedRecordsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxContentWidth = 720;

    // The operations stay the caller's (or the parent's, when they have none).
    explicit ArchivedRecordsScreen(ArchivedRecordsOperations* operations, QWidget* parent = nullptr);

    QCoro::Task<void> restore(TotpRecord record);
    QCoro::Task<void> remove(TotpRecord record);

    // The title line of a card: the name, else the issuer; the subtitle (may be empty).
    static QString cardTitle(const TotpRecord& record);
    static QString cardSubtitle(const TotpRecord& record);

    void retranslate();

private:
    // `rebuild`: every card made anew (their texts in a new language).
    void refresh(bool rebuild = false);
    // The focus for a keyboard user whose focused card at `index` went: the control of that
    // name on the card now in its place (or the last one), else the back arrow.
    void focusAfterRemoval(qsizetype index, const QString& controlName);
    QWidget* buildCard(const TotpRecord& record);
    void updateCard(QWidget* card, const TotpRecord& record);

    QPointer<ArchivedRecordsOperations> _operations;
    RecordActions* _actions;
    QList<TotpRecord> _records;
    PageBar* _bar;
    QStackedWidget* _body;
    CenteredListView* _list;
    QWidget* _empty;
    QLabel* _emptyTitle;
    QLabel* _emptyText;
};
