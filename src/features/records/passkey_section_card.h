#pragma once

#include "core/models/passkey_credential.h"
#include "widgets/surface_box.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <functional>

// The passkeys of one record, in their stored order: title (user name, else display name,
// else site), the site with the creation date, and an "ES256" badge. Read-only in the record
// views; with `onRemove` (the editor) each row has a remove button that asks first. An empty
// list shows nothing. The card changes nothing itself.
//
//   auto* card = new PasskeySectionCard(record.passkeys(), [this](const PasskeyCredential& p) { drop(p); });
class PasskeySectionCard : public SurfaceBox
{
    Q_OBJECT
public:
    using RemoveHandler = std::function<void(const PasskeyCredential&)>;

    explicit PasskeySectionCard(QList<PasskeyCredential> passkeys, RemoveHandler onRemove = {},
                                QWidget* parent = nullptr);

    void setPasskeys(QList<PasskeyCredential> passkeys);
    const QList<PasskeyCredential>& passkeys() const { return _passkeys; }
    void retranslate();

    // The row's title and subtitle.
    static QString titleOf(const PasskeyCredential& passkey);
    static QString subtitleOf(const PasskeyCredential& passkey);

    // Asks whether to remove the passkey; true only when the user chose Delete.
    static QCoro::Task<bool> confirmRemoval(QWidget* context, PasskeyCredential passkey);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void rebuild();
    QCoro::Task<void> askToRemove(PasskeyCredential passkey);

    QList<PasskeyCredential> _passkeys;
    RemoveHandler _onRemove;
};
