#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class ChoiceListRow;
class DialogCard;

// One row of a picker: its value, a leading icon or badge text, a label and an
// optional description (texts read through functions, so an open picker follows a language
// change).
struct ChoiceOption
{
    int value = 0;
    QString objectName;
    std::optional<AppIcon> icon;
    QString badge;
    std::function<QString()> label;
    std::function<QString()> description;
};

struct ChoicePicker
{
    QString objectName;
    AppIcon icon = AppIcon::Settings;
    std::function<QString()> title;
    QList<ChoiceOption> choices;
    // The value whose row is highlighted; none, or a value no row has, highlights none.
    std::optional<int> current;
};

// A one-of-several picker (the settings' theme, language, orientation and auto-lock): a header
// with the picker's icon and title and one row per choice. Choosing a row, the current one
// included, closes it with that row's value; Escape and a click outside close it with none.
class ChoiceDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 440;

    static QCoro::Task<std::optional<int>> show(QWidget* context, ChoicePicker picker);

    explicit ChoiceDialog(ChoicePicker picker, QWidget* parent = nullptr);
    void retranslate();
    QList<ChoiceListRow*> rows() const { return _rows; }

private:
    ChoicePicker _picker;
    DialogCard* _card;
    QList<ChoiceListRow*> _rows;
};
