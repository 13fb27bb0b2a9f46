/*
 * Draws the account summary from one State value. The constructor builds the avatar, name, status
 * pill and sign-in button, then three figure columns in a loop, all without text. setState()
 * replaces the whole state and calls retranslate(), which is the one place that turns the state
 * into texts, colours and visibility. The card does not read the session itself: a click on the
 * button is passed on as signInRequested.
 */
#include "features/settings/settings_account_card.h"

#include "core/localization/app_localizations.h"
#include "core/utils/phone_utils.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/elided_label.h"
#include "widgets/icon_square.h"
#include "widgets/retranslate_hook.h"
#include "widgets/status_pill.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Matched by index with the object names in the constructor and with the entries of _values and
// _labels that retranslate() fills. A change of order has to be made in all of these places.
constexpr AppIcon figureIcons[] = {AppIcon::ShieldOutline, AppIcon::Archive, AppIcon::Lock};

// Makes a one-line separator. The plain shadow draws the line in the foreground colour, and the
// Mid role ties that colour to the palette. The frame is returned without a parent; the layout it
// is added to hands it to the card.
QFrame* hairlineRule(Qt::Orientation orientation)
{
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}
} // namespace

SettingsAccountCard::SettingsAccountCard(QWidget* parent)
    : SurfaceBox(AppColorRole::Card, AppColorRole::CardBorder, parent), _name(new ElidedLabel), _pill(new StatusPill),
      _signIn(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("settings_account_card"));
    setCornerRadius(18);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 16);
    column->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    auto* avatar = new IconSquare(AppIcon::Person, AppColorRole::OnAccent, 52, 28);
    avatar->setObjectName(QStringLiteral("settings_account_avatar"));
    avatar->setFillRole(AppColorRole::Accent);
    avatar->setCornerRadius(16);
    top->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* who = new QVBoxLayout;
    who->setSpacing(6);
    _name->setObjectName(QStringLiteral("settings_account_name"));
    // Plain text keeps a user name with markup characters from being read as rich text.
    _name->setTextFormat(Qt::PlainText);
    _name->setFont(AppFonts::ui(18, QFont::Bold));
    who->addWidget(_name);
    _pill->setObjectName(QStringLiteral("settings_account_status"));
    who->addWidget(_pill, 0, Qt::AlignLeft);
    top->addLayout(who, 1);
    _signIn->setObjectName(QStringLiteral("settings_account_sign_in"));
    _signIn->setPadding(14, 7);
    top->addWidget(_signIn, 0, Qt::AlignVCenter);
    column->addLayout(top);
    connect(_signIn, &QPushButton::clicked, this, &SettingsAccountCard::signInRequested);

    column->addWidget(hairlineRule(Qt::Horizontal));
    auto* figures = new QHBoxLayout;
    figures->setSpacing(0);
    static const char* const names[] = {"settings_metric_active", "settings_metric_archived",
                                        "settings_metric_encryption"};
    // Each figure gets the same stretch, so the three share the width equally. A vertical rule
    // goes before the second and the third only, which makes two rules for three figures.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            figures->addWidget(hairlineRule(Qt::Vertical));
        auto* figure = new QVBoxLayout;
        figure->setSpacing(4);
        auto* valueRow = new QHBoxLayout;
        valueRow->setSpacing(5);
        // The stretches on both sides keep the icon and its value together in the middle of the
        // column.
        valueRow->addStretch(1);
        valueRow->addWidget(new AppIconView(figureIcons[i], 14, AppColorRole::Accent), 0, Qt::AlignVCenter);
        auto* value = new QLabel;
        value->setObjectName(QString::fromLatin1(names[i]));
        value->setTextFormat(Qt::PlainText);
        value->setFont(AppFonts::ui(15, QFont::Bold));
        valueRow->addWidget(value);
        valueRow->addStretch(1);
        figure->addLayout(valueRow);
        auto* label = new QLabel;
        label->setObjectName(QString::fromLatin1(names[i]) + QStringLiteral("_label"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(AppFonts::ui(11.5));
        label->setForegroundRole(QPalette::PlaceholderText);
        figure->addWidget(label);
        figures->addLayout(figure, 1);
        // The append order is the index order retranslate() relies on: 0 active, 1 archived, 2
        // encryption.
        _values.append(value);
        _labels.append(label);
    }
    column->addLayout(figures);
    RetranslateHook::install(this);
}

// An empty phone counts as no phone: a user with phone "" and user name "ann" gives "ann". A user
// with both empty gives none, the same as no user at all, and the card then shows the offline
// vault text.
std::optional<QString> SettingsAccountCard::accountName(const std::optional<AuthUser>& user)
{
    if (!user)
        return std::nullopt;
    if (user->phone && !user->phone->isEmpty())
        return PhoneUtils::mask(*user->phone);
    if (!user->username.isEmpty())
        return user->username;
    return std::nullopt;
}

// Takes the complete state, not a change to it: a field the caller leaves out falls back to its
// default.
void SettingsAccountCard::setState(State state)
{
    _state = std::move(state);
    retranslate();
}

void SettingsAccountCard::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _name->setFullText(accountName(_state.user).value_or(texts.offlineVault()));
    // Offline is tested first, so it hides a sync in progress; the normal badge is left for a
    // session that is online and idle.
    if (_state.isOffline)
        _pill->setState(texts.offlineBadge(), AppColorRole::Warning);
    else if (_state.isSyncing)
        _pill->setState(texts.syncing(), AppColorRole::Info, true);
    else
        _pill->setState(texts.syncNormal(), AppColorRole::Success);
    _signIn->setLabel(texts.goLogin());
    // Both conditions are needed: a signed-in user who is offline sees the warning pill but no
    // sign-in button.
    _signIn->setVisible(_state.isOffline && !_state.user);
    _values.at(0)->setText(texts.itemCount(_state.activeCount));
    _values.at(1)->setText(texts.itemCount(_state.archivedCount));
    _values.at(2)->setText(texts.settingsAes256());
    _labels.at(0)->setText(texts.activeTotp());
    _labels.at(1)->setText(texts.archived());
    _labels.at(2)->setText(texts.encryption());
}
