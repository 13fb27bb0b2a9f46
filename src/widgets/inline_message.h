#pragma once

#include "widgets/app_icons.h"
#include "widgets/surface_box.h"

#include <QFont>
#include <optional>

class QLabel;

// A message inside a form or dialog: an icon, wrapped plain text and a tinted rounded
// background in the colour of its kind. When to use: an error under a form (wrong password,
// a failed request), a warning or note beside the controls it concerns; a passing notice
// after an action is a toast instead.
class InlineMessage : public SurfaceBox
{
    Q_OBJECT
public:
    // Accent: a note in the brand colour (a document's banner).
    enum class Kind { Error, Warning, Info, Success, Accent };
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

    // Another icon than the kind's own.
    void setIcon(std::optional<AppIcon> icon);
    // Text size in logical pixels and weight (13, normal to start with).
    void setTextFont(double pixels, QFont::Weight weight = QFont::Normal);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    Kind _kind;
    std::optional<AppIcon> _iconOverride;
    double _textPixels = 13;
    QFont::Weight _textWeight = QFont::Normal;
    QLabel* _icon;
    QLabel* _label;
};
