#pragma once

#include "widgets/app_colors.h"

#include <QObject>
#include <optional>

class QWidget;

// Keeps a label's text in a colour role across theme switches: the colour is set now and again
// whenever the widget's palette changes (a colour set once would stay that of the old theme).
// When to use: labels that show a link, a state (green "Copied") or an action colour.
//
//   TextColorBinding::bind(valueLabel, AppColorRole::Link);   // std::nullopt: the plain text colour
class TextColorBinding : public QObject
{
    Q_OBJECT
public:
    static void bind(QWidget* widget, std::optional<AppColorRole> role);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TextColorBinding(QWidget* widget);
    void apply();

    QWidget* _widget;
    std::optional<AppColorRole> _role;
    bool _applying = false;
};
