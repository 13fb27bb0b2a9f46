#pragma once

#include "core/models/totp_record.h"
#include "features/records/record_callbacks.h"

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class ClipboardGuardService;

// The per-record menu behind a card's or the detail panel's more button: edit, fullscreen
// and QR (records with a code only), pin or unpin, archive, delete. A centred dialog on wide
// or landscape windows, a bottom sheet with a drag handle otherwise. The first chosen entry
// closes the menu and runs at once; a second tap (or a tap during the close) runs nothing.
//
//   co_await TotpActionMenuSheet::show(this, clipboard, record, callbacks);
class TotpActionMenuSheet : public QWidget
{
    Q_OBJECT
public:
    // Completes when the menu has closed. Fullscreen and QR open over `opener` afterwards,
    // only if it still exists then; the fullscreen code copies through `clipboard`.
    static QCoro::Task<void> show(QWidget* opener, ClipboardGuardService& clipboard, TotpRecord record,
                                  RecordCallbacks callbacks);

    TotpActionMenuSheet(QWidget* opener, ClipboardGuardService& clipboard, TotpRecord record, RecordCallbacks callbacks,
                        bool bottomSheet, QWidget* parent = nullptr);

    // Closes the menu and runs `action`, once per menu.
    void dismissAndRun(const std::function<void()>& action);
    bool isDismissed() const { return _dismissed; }

private:
    QWidget* buildEntry(AppIcon icon, AppColorRole iconRole, const QString& id, const QString& title,
                        const QString& subtitle, std::optional<AppColorRole> titleRole, std::function<void()> action);

    QPointer<QWidget> _opener;
    ClipboardGuardService& _clipboard;
    TotpRecord _record;
    RecordCallbacks _callbacks;
    bool _dismissed = false;
};
