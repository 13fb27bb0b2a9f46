#pragma once

#include "core/models/totp_record.h"

#include <QAbstractListModel>
#include <QList>

enum class QuickFillAction { CopyUsername, CopyPassword, CopyTotp, AutoType };

struct QuickFillPill
{
    QuickFillAction action;
    QString label;
    bool primary = false;
};

// One palette row: the record, what it shows and the pills it offers.
struct QuickFillRow
{
    TotpRecord record;
    QString title;
    QString username;
    QList<QuickFillPill> pills;
};

// The palette's visible rows and the highlighted one; only the rows near the viewport are
// painted.
class QuickFillListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<QuickFillRow> rows, int highlighted);
    void setHighlighted(int highlighted);
    const QuickFillRow& rowAt(int index) const { return _rows.at(index); }
    int highlighted() const { return _highlighted; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<QuickFillRow> _rows;
    int _highlighted = 0;
};
