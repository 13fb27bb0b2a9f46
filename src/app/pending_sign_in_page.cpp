#include "app/pending_sign_in_page.h"

#include "app/root_session.h"
#include "core/localization/app_localizations.h"
#include "widgets/app_fonts.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PendingSignInPage::PendingSignInPage(RootSession* session, QWidget* parent)
    : QWidget(parent), _session(session), _label(new QLabel(this)), _offline(new QPushButton(this))
{
    setObjectName(QStringLiteral("sign_in_placeholder"));
    _label->setObjectName(QStringLiteral("sign_in_placeholder_text"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    _offline->setObjectName(QStringLiteral("btn_use_offline"));
    _offline->setCursor(Qt::PointingHandCursor);
    _offline->setMinimumHeight(44);
    _offline->setStyleSheet(QStringLiteral("QPushButton { background: #EE6C38; color: white; border: none;"
                                           " border-radius: 12px; padding: 8px 20px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(_label);
    layout->addWidget(_offline, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(_offline, &QPushButton::clicked, this, [this] {
        if (_session)
            _session->enterOfflineMode();
    });
    retranslate();
}

bool PendingSignInPage::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::Show))
        retranslate();
    return handled;
}

void PendingSignInPage::retranslate()
{
    const bool zh = AppLocalizations::of(this).isZh();
    _label->setFont(AppFonts::ui(16));
    _label->setText(zh ? QStringLiteral("登录页：尚未构建") : QStringLiteral("Sign-in screen: not built yet"));
    _offline->setFont(AppFonts::ui(14.5, QFont::Bold));
    _offline->setText(zh ? QStringLiteral("使用离线模式") : QStringLiteral("Use offline"));
}
