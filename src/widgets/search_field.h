#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

// A one-line search box in the look of the form fields (filled, rounded, 40 high): a search
// icon before the text, accent-coloured while the field has the focus, and after it either a
// close button (while there is text: empties it and keeps the focus in the field) or a small
// key-cap naming the shortcut that opens the search (while the field has no focus). The
// border turns accent while the field has the focus. When to use: a list's search field.
//
//   auto* search = new SearchField;
//   search->edit()->setObjectName("home_search_field");
//   search->setKeyCap(QStringLiteral("Ctrl+F"));
//   search->setCloseToolTip(texts.closeSearch());
//   connect(search->edit(), &QLineEdit::textChanged, ...);
class SearchField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fieldHeight = 40;

    explicit SearchField(QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QToolButton* closeButton() const { return _close; }

    // The shortcut shown while the field has no focus and no text; empty shows none.
    void setKeyCap(const QString& keys);
    void setCloseToolTip(const QString& toolTip);

signals:
    // The close button emptied the field.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    bool fieldFocused() const;

    QLabel* _icon;
    QLineEdit* _edit;
    QToolButton* _close;
    QLabel* _keyCap;
    QString _keyCapText;
    bool _lastFocused = false;
};
