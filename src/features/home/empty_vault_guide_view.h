#pragma once

#include "widgets/centered_list_view.h"

#include <QCoro/QCoroTask>
#include <functional>

class EmptyVaultGuideOperations;
class QLabel;

// What the home screen shows while the vault holds no records: a welcome and three ways to
// fill the vault (Google Authenticator migration, other apps, an offline backup). onImported
// runs after an import that brought at least one record; a restore ends with a toast while
// the guide is still shown. On the desktop the offline backup is a file picked in the app's
// file dialog: a rescue copy of this device is restored, this app's encrypted backup goes
// through the backup import with its password, anything else is refused with a message.
class EmptyVaultGuideView : public CenteredListView
{
    Q_OBJECT
public:
    EmptyVaultGuideView(EmptyVaultGuideOperations* operations, std::function<void()> onImported,
                        QWidget* parent = nullptr);

    void retranslate();

    QCoro::Task<void> importFromGoogleAuthenticator();
    QCoro::Task<void> importFromThirdParty();
    QCoro::Task<void> restoreOfflineBackup();

private:
    EmptyVaultGuideOperations* _operations;
    std::function<void()> _onImported;
    QLabel* _title;
    QLabel* _subtitle;
};
