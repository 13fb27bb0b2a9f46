#pragma once

#include <QFrame>
#include <optional>

class QLabel;

// A message inside a form or dialog: an icon, wrapped plain text and a tinted rounded
// background in the colour of its kind. When to use: an error under a form (wrong password,
// a failed request), a warning or note beside the controls it concerns; a passing notice
// after an action is a toast instead.
class InlineMessage : public QFrame
{
    Q_OBJECT
public:
    enum class Kind { Error, Warning, Info, Success };
    Q_ENUM(Kind)

    explicit InlineMessage(Kind kind = Kind::Error, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    void setKind(Kind kind);

    QString text() const;
    // Plain text, never markup: messages carry server and user text.
    void setText(const QString& text);
    // Shows the text, or hides the message when there is none.
    void showText(const std::optional<QString>& text);

    QLabel* textLabel() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    Kind _kind;
    QLabel* _icon;
    QLabel* _label;
};
