#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <optional>

class AppIconView;
class IconSquare;
class QLabel;

// One choice of a picker list: a leading icon (or a short badge text in a small square), a
// label, an optional description, and, on the current choice, an accent tint and outline, a
// bold accent label and a check mark. Tab reaches it (the keyboard's accent ring, inside and
// clear of the chosen outline); Enter and Space choose it. When to use:
// the rows of a one-of-several picker dialog (theme, language, timeout).
class ChoiceListRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChoiceListRow(QWidget* parent = nullptr);
    void setLeadingIcon(AppIcon icon);
    void setLeadingBadge(const QString& text);
    void setTexts(const QString& label, const QString& description = {});
    void setCurrent(bool current);
    bool isCurrent() const { return _current; }
    QLabel* label() const { return _label; }
    QLabel* description() const { return _description; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refreshLook();

    IconSquare* _icon;
    QLabel* _badge;
    QLabel* _label;
    QLabel* _description;
    AppIconView* _check;
    bool _current = false;
    bool _hovered = false;
};
