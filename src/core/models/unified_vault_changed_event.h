#pragma once

#include "core/utils/json_reader.h"

#include <QMetaType>
#include <QString>
#include <optional>

// The server's "vault_changed" event: one change of the vault by some client, with the
// versions it builds on and creates. Ops acted on: "upsert", "delete", "vault_rekeyed",
// "vault_disabled"; any other op is kept as sent.
class UnifiedVaultChangedEvent
{
public:
    QString op = QStringLiteral("upsert");
    std::optional<qint64> recordId;
    qint64 prevSyncVersion = 0;
    qint64 syncVersion = 0;
    // The client id of the installation that made the change.
    std::optional<QString> originClientId;

    // Fails with FormatException on a value of the wrong kind ("recordIds" excepted: it is
    // not kept and anything but a list is ignored).
    static UnifiedVaultChangedEvent fromJson(const Json& object);
};

Q_DECLARE_METATYPE(UnifiedVaultChangedEvent)
