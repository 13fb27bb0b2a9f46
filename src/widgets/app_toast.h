#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;
class ToastWidget;

// What a caller may pass to a toast. The typed operations say which fields they honour.
struct ToastOptions
{
    std::optional<int> durationMs;
    std::optional<AppIcon> icon;
    std::optional<QColor> iconColor;
    // Shown (with a divider) only when both the label and the action are given.
    QString actionLabel;
    std::function<void()> onAction;
    // Arms the single-shot timer that ends the toast's stay (destroying the returned object
    // cancels it); empty means a real timer. Every typed operation honours it.
    std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)> timers;
    // No time: it stays until the user closes it (its close button, reached by Tab, or Escape
    // on it). A notice that must not be missed. An ordinary toast shown meanwhile takes its
    // place for its own time, then it comes back. Only `show` honours it; no action with it.
    bool untilDismissed = false;
};

// The one transient notice of the application. At most one toast is on screen: a new one
// replaces the old one at once (one that stays until dismissed comes back after it). Toasts
// live in the application's root overlay (so they stay above dialogs and survive their
// closing); with no overlay above `context` nothing is shown.
//
//   AppToast::showSuccess(this, texts.saved());
//   AppToast::show(this, texts.deleted(), {.actionLabel = texts.undo(), .onAction = [=] { ... }});
class AppToast
{
public:
    AppToast() = delete;

    // Duration 2 s unless given; icon in its colour, else in the accent colour.
    static void show(QWidget* context, const QString& message, ToastOptions options = {});
    // 2.5 s, check mark in green; honours only the action fields.
    static void showSuccess(QWidget* context, const QString& message, ToastOptions options = {});
    // 2 s unless given, "i" in the accent colour; honours duration and action.
    static void showInfo(QWidget* context, const QString& message, ToastOptions options = {});
    // 3 s unless given, exclamation mark in red; honours duration and action.
    static void showError(QWidget* context, const QString& message, ToastOptions options = {});
    // 3 s, warning triangle in amber, never an action.
    static void showWarning(QWidget* context, const QString& message);

    // Removes the toast on screen at once (no exit animation) and forgets it, and the one that
    // stays until dismissed with it.
    static void hide();

    // The toast on screen, or null.
    static ToastWidget* current();

private:
    // Shows the notice that stays until dismissed again, once nothing else is on screen.
    static void showStayingAgain();
};
