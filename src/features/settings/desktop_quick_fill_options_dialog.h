#pragma once

#include "core/services/bridges/desktop_autofill_capabilities.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class AppButton;
class DesktopAutofillService;
class DialogCard;
class ListTile;
class ParagraphLabel;
class QLabel;
class ToggleSwitch;

// The desktop quick-fill options: the global hotkey (only where the host can hold one) and the
// opt-in auto-type (off and disabled where the session cannot type; the stored preference is
// then left as it was), a note on the browser extension, and "Open Quick Fill". Each switch
// stores its preference and then shows the new value.
class DesktopQuickFillOptionsDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 420;
    enum class Outcome { done, openQuickFill };

    // None when dismissed.
    // `service` stores the switches' preferences.
    static QCoro::Task<std::optional<Outcome>> show(QWidget* context, DesktopAutofillService& service,
                                                    DesktopAutofillCapabilities capabilities, bool hotkeyEnabled,
                                                    bool autoTypeEnabled);

    DesktopQuickFillOptionsDialog(DesktopAutofillService& service, DesktopAutofillCapabilities capabilities,
                                  bool hotkeyEnabled, bool autoTypeEnabled, QWidget* parent = nullptr);
    void retranslate();

private:
    QCoro::Task<void> setHotkey(bool enabled);
    QCoro::Task<void> setAutoType(bool enabled);

    DesktopAutofillService& _service;
    DesktopAutofillCapabilities _capabilities;
    DialogCard* _card;
    ListTile* _hotkeyTile = nullptr;
    ToggleSwitch* _hotkeySwitch = nullptr;
    ListTile* _autoTypeTile;
    ToggleSwitch* _autoTypeSwitch;
    ParagraphLabel* _note;
    AppButton* _open;
    AppButton* _done;
};
