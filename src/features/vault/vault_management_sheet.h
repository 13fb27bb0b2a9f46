#pragma once

#include "widgets/sheet_surface.h"

#include <QCoro/QCoroTask>
#include <optional>

class ClipboardGuardService;
class VaultEncryptionOperations;

// The management sheet of an encrypted vault: lock (only while unlocked), reset with the
// recovery key, switch encryption off, and the explanation of the design. It is built for
// the lock state at the moment it opens; a row closes the sheet and then its action runs
// over the page that opened it.
class VaultManagementSheet : public SheetSurface
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 540;

    enum class Row { lock, reset, disable, explain };

    // Texts in the language of `languageContext`.
    VaultManagementSheet(bool locked, const QWidget* languageContext, QWidget* parent = nullptr);

    // The row chosen; none when the sheet was dismissed.
    static QCoro::Task<std::optional<Row>> show(QWidget* context, bool locked);
    // The vault encryption tile of a signed-in user: the sheet of an encrypted vault and the
    // action of its row, else the set-up dialog. Completes when the dialog it opened closes.
    // `clipboard` is the set-up dialog's, for the recovery key.
    static QCoro::Task<void> handleTileTap(QWidget* context, VaultEncryptionOperations* operations,
                                           ClipboardGuardService& clipboard);
    // Runs a row's action over `context`.
    static QCoro::Task<void> runRow(QWidget* context, VaultEncryptionOperations* operations, Row row);
};
