#pragma once

#include "core/models/auth_user.h"
#include "widgets/surface_box.h"

#include <QList>
#include <optional>

class AppButton;
class ElidedLabel;
class QLabel;
class StatusPill;

// The card at the top of the settings page: who is signed in (the phone masked, else the user
// name, else the local offline vault), the sync state, a "Sign In" button while offline and
// signed out, and three figures (active codes, archived codes, the encryption).
class SettingsAccountCard : public SurfaceBox
{
    Q_OBJECT
public:
    struct State
    {
        std::optional<AuthUser> user;
        bool isOffline = false;
        bool isSyncing = false;
        int activeCount = 0;
        int archivedCount = 0;
    };

    explicit SettingsAccountCard(QWidget* parent = nullptr);
    void setState(State state);
    const State& state() const { return _state; }
    void retranslate();

    // The masked phone when the user has one, else the user name when not empty, else none
    // (the page then shows the local offline vault).
    static std::optional<QString> accountName(const std::optional<AuthUser>& user);

signals:
    void signInRequested();

private:
    State _state;
    ElidedLabel* _name;
    StatusPill* _pill;
    AppButton* _signIn;
    QList<QLabel*> _values;
    QList<QLabel*> _labels;
};
