#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

// What the home screen's add button offers; the order is the one the home screen dispatches on.
enum class HomeQuickAction { addCredential, scanQr, importClipboard, randomPassword };

// "HomeQuickAction." followed by the value's name.
QString toString(HomeQuickAction action);

// The sheet behind the home screen's add button: four ways to add or make something. A
// centred dialog on wide or landscape windows (all corners rounded, no handle), a bottom sheet
// with a drag handle otherwise. Choosing a card closes the sheet with its value; the close
// button, Escape or a click beside it give nothing.
//
//   std::optional<HomeQuickAction> action = co_await HomeQuickActionSheet::show(this);
class HomeQuickActionSheet : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<HomeQuickAction>> show(QWidget* context);

    explicit HomeQuickActionSheet(bool landscape, QWidget* parent = nullptr);

    bool isLandscape() const { return _landscape; }
    void retranslate();

private:
    bool _landscape;
};
