#pragma once

#include <QMargins>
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

    QMargins resolvedInsets() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateInsets();

    double _maxContentWidth;
    QMargins _baseInsets;
    QWidget* _body;
    QVBoxLayout* _column;
};
