/*
 * Builds one centred column holding the buttons of both states, signed in and signed out, and
 * shows only the set that fits. Clicks go straight out as signals; nothing is unlocked or cleared
 * here. The constructor sets no texts, so retranslate must run before the view is readable, and
 * again after a change of language.
 */
#include "features/home/home_locked_view.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

HomeLockedView::HomeLockedView(QWidget* parent)
    : QWidget(parent), _badge(new QLabel), _title(new QLabel), _subtitle(new QLabel),
      _unlock(new AppButton(AppButton::Variant::Primary)), _recovery(new AppButton(AppButton::Variant::Link)),
      _logout(new AppButton(AppButton::Variant::Text)), _signIn(new AppButton(AppButton::Variant::Primary)),
      _clearData(new AppButton(AppButton::Variant::Text))
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("home_locked_view"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 32, 24, 32);
    column->addStretch(1);
    _title->setObjectName(QStringLiteral("home_locked_title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    // The font is changed on a copy and set back, so the title keeps its family and takes only a
    // new size and weight.
    QFont font = _title->font();
    font.setPixelSize(22);
    font.setWeight(QFont::ExtraBold);
    _title->setFont(font);
    _badge->setObjectName(QStringLiteral("home_locked_e2ee"));
    _badge->setAlignment(Qt::AlignCenter);
    _subtitle->setObjectName(QStringLiteral("home_locked_subtitle"));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    _unlock->setObjectName(QStringLiteral("btn_locked_unlock"));
    _unlock->setAppIcon(AppIcon::LockOpen);
    _recovery->setObjectName(QStringLiteral("btn_locked_recovery_key"));
    _recovery->setAppIcon(AppIcon::Key);
    _logout->setObjectName(QStringLiteral("btn_locked_logout"));
    _signIn->setObjectName(QStringLiteral("btn_locked_sign_in"));
    _signIn->setAppIcon(AppIcon::SignIn);
    // Hidden to match the initial signed-in state, since setSignedOut may not have been called
    // yet.
    _signIn->hide();
    _clearData->setObjectName(QStringLiteral("btn_locked_clear_data"));
    _clearData->setAppIcon(AppIcon::Delete);
    _clearData->hide();
    // Both sets share the column, and hidden widgets take no room, so the sign-in appears where
    // the unlock button was. The list's type is spelled out because labels and buttons have
    // different pointer types.
    for (QWidget* w :
         std::initializer_list<QWidget*>{_badge, _title, _subtitle, _unlock, _signIn, _recovery, _logout, _clearData})
        column->addWidget(w);
    column->addStretch(1);
    view->setMaximumWidth(460);
    // The flag tells the two unlock buttons apart. The lambdas drop the checked state that clicked
    // carries, which a direct connection would pass on as the recovery mode.
    connect(_unlock, &QPushButton::clicked, this, [this] { emit unlockRequested(false); });
    connect(_recovery, &QPushButton::clicked, this, [this] { emit unlockRequested(true); });
    connect(_logout, &QPushButton::clicked, this, &HomeLockedView::logoutRequested);
    connect(_signIn, &QPushButton::clicked, this, &HomeLockedView::signInRequested);
    connect(_clearData, &QPushButton::clicked, this, &HomeLockedView::clearDataRequested);
    auto* centre = new QHBoxLayout(this);
    centre->addStretch(1);
    // The view gets four sixths of the width up to its maximum of 460: about 400 of 600, while at
    // 900 the share of 600 is capped and the sides take the rest.
    centre->addWidget(view, 4);
    centre->addStretch(1);
    setObjectName(QStringLiteral("home_locked_holder"));
}

void HomeLockedView::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.vaultLockedTitle());
    _badge->setText(texts.zeroKnowledgeProtected());
    // Signed out there is no key to ask for: the words say what the view offers instead.
    _subtitle->setText(_signedOut ? texts.vaultSealedSignedOutSubtitle() : texts.vaultLockedSubtitle());
    _unlock->setLabel(texts.unlockVault());
    _recovery->setLabel(texts.useRecoveryKey());
    _logout->setLabel(texts.logoutAccount());
    _signIn->setLabel(texts.goLogin());
    _clearData->setLabel(texts.clearDataDialogTitle());
}

void HomeLockedView::setSignedOut(bool signedOut)
{
    // Only the subtitle depends on the state, so the texts are set again just when it changes. A
    // first call with false therefore sets none and leaves them to retranslate; the visibility
    // below is applied on every call.
    if (_signedOut != signedOut) {
        _signedOut = signedOut;
        retranslate();
    }
    _unlock->setVisible(!signedOut);
    _recovery->setVisible(!signedOut);
    _logout->setVisible(!signedOut);
    _signIn->setVisible(signedOut);
    _clearData->setVisible(signedOut);
}
