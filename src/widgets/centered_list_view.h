#pragma once

#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <functional>

class QVBoxLayout;

// A vertical list whose items sit in a centred column at most `maxContentWidth` wide while
// the scroll area spans the whole width (the scroll gesture and bar work anywhere).
class CenteredListView : public QScrollArea
{
    Q_OBJECT
public:
    CenteredListView(double maxContentWidth, QMargins baseInsets, QWidget* parent = nullptr);

    // Appends one item (owned).
    void addItem(QWidget* item);
    // Replaces the items with `count` items made by `builder(index)`.
    void setItems(int count, const std::function<QWidget*(int index)>& builder);
    void clearItems();
    QList<QWidget*> items() const;

    // Keyed update, for lists of records whose cards hold state (marks, timers, code caches):
    // the items become one per id of `ids`, in that order. An id shown already keeps its
    // widget, handed to `update` (when given) to refresh in place; only new ids are built
    // with `build` and only ids no longer listed are dropped. Repeated ids count once.
    void setKeyedItems(const QList<qint64>& ids, const std::function<QWidget*(qint64 id)>& build,
                       const std::function<void(QWidget* item, qint64 id)>& update = {});
    // The widget of `id` from the last keyed update, or null.
    QWidget* itemForId(qint64 id) const;

    QMargins resolvedInsets() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateInsets();

    double _maxContentWidth;
    QMargins _baseInsets;
    QWidget* _body;
    QVBoxLayout* _column;
    QHash<qint64, QPointer<QWidget>> _keyed;
};
