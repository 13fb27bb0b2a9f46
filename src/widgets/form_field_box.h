#pragma once

#include "widgets/app_icons.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QToolButton;

// A filled input box: a floating label over the value, an icon before it, buttons after it
// and an error line below. The label and icons take the accent colour; the border turns
// accent and 1.5 wide while the focus is inside. The label and a one-line value (a line edit
// or a label) are as high as a line of their font in its tallest family, so a box is as high
// in Chinese as in English and a line of either script fits it. A clickable box (a read-only row that opens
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
    // The caption label, for tests that measure where it sits.
    QLabel* labelWidget() const { return _label; }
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshLook();
    // The editor and the text editors inside it (a line edit after a prefix).
    static QList<QWidget*> textParts(QWidget* editor);
    void refreshLineHeights();
    QRect frameRect() const;

    QPointer<QWidget> _editor;
    QWidget* _frame;
    QLabel* _prefix;
    QLabel* _label;
    QVBoxLayout* _texts;
    QHBoxLayout* _suffixes;
    QLabel* _error;
    std::optional<AppIcon> _prefixIcon;
    // A one-line editor's own minimum height (a taller touch target), kept as a floor.
    int _editorMinimumHeight = 0;
    bool _singleLineEditor = false;
    bool _clickable = false;
};
