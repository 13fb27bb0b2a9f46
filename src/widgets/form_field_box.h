#pragma once

#include "widgets/app_icons.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

// A filled input box: a floating label over the value, an icon before it, buttons after it
// and an error line below. The label and icons take the accent colour; the border turns
// accent and 1.5 wide while the focus is inside. A clickable box (a read-only row that opens
// an editor) reports clicks, Enter and Space. When to use: the fields of an editor form and
// the rows that stand for a value edited elsewhere.
//
//   auto* box = new FormFieldBox(new QLineEdit);
//   box->setLabel(texts.serviceProvider());
//   box->setPrefixIcon(AppIcon::Business);
//   box->addSuffix(FormFieldBox::iconButton(AppIcon::Settings, texts.totpAdvancedDialogTitle()));
class FormFieldBox : public QWidget
{
    Q_OBJECT
public:
    explicit FormFieldBox(QWidget* editor, QWidget* parent = nullptr);

    QWidget* editor() const { return _editor; }

    void setLabel(const QString& label);
    QString label() const;
    void setPrefixIcon(std::optional<AppIcon> icon);
    // A trailing control (owned); shown in the order added.
    void addSuffix(QWidget* widget);

    // The error under the box; none hides it.
    void setError(const std::optional<QString>& error);
    std::optional<QString> error() const;

    // A clickable box takes the keyboard focus by Tab only and emits clicked().
    void setClickable(bool clickable);

    bool hasFocusInside() const;

    // A flat trailing button with an accent icon and a tooltip; Tab reaches it, a click does
    // not take the focus from the field.
    static QToolButton* iconButton(AppIcon icon, const QString& toolTip, QWidget* parent = nullptr);
    static void setButtonIcon(QToolButton* button, AppIcon icon);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshLook();
    QRect frameRect() const;

    QPointer<QWidget> _editor;
    QWidget* _frame;
    QLabel* _prefix;
    QLabel* _label;
    QHBoxLayout* _suffixes;
    QLabel* _error;
    std::optional<AppIcon> _prefixIcon;
    bool _clickable = false;
};
