/*
 * A centred message above one button that passes the choice of offline use on to the session. The
 * page does not switch routes itself: the root view does that when the session reports a change.
 * The constructor leaves label and button without text, which retranslate() supplies through the
 * language hook.
 */
#include "app/pending_sign_in_page.h"

#include "app/root_session.h"
#include "core/localization/app_localizations.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

PendingSignInPage::PendingSignInPage(RootSession* session, QWidget* parent)
    : QWidget(parent), _session(session), _label(new QLabel(this)),
      _offline(new AppButton(AppButton::Variant::Primary, QString(), this))
{
    setObjectName(QStringLiteral("sign_in_placeholder"));
    _label->setObjectName(QStringLiteral("sign_in_placeholder_text"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    _offline->setObjectName(QStringLiteral("btn_continue_offline"));
    _offline->setMinimumHeight(44);
    _offline->setPadding(20, 8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(_label);
    layout->addWidget(_offline, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(_offline, &QPushButton::clicked, this, [this] {
        // The pointer turns null when the session is destroyed, and a click then does nothing.
        if (_session)
            _session->enterOfflineMode();
    });
    RetranslateHook::install(this, [this] { retranslate(); });
}

void PendingSignInPage::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _label->setFont(AppFonts::ui(16));
    _label->setText(texts.signInUnavailable());
    _offline->setFont(AppFonts::ui(14.5, QFont::Bold));
    _offline->setLabel(texts.continueOfflineMode());
    // Set along with the label, so that screen readers follow a language change too.
    _offline->setAccessibleName(texts.continueOfflineMode());
}
