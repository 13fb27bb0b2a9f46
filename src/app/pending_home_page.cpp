/*
 * A text-only page whose one label shows the session's record count. The session's changed()
 * signal and the language hook both lead to refresh(), which writes the whole text anew, so
 * neither path depends on what the other last showed.
 */
#include "app/pending_home_page.h"

#include "app/root_session.h"
#include "core/localization/app_localizations.h"
#include "widgets/app_fonts.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QVBoxLayout>

PendingHomePage::PendingHomePage(RootSession* session, QWidget* parent)
    : QWidget(parent), _session(session), _label(new QLabel(this))
{
    setObjectName(QStringLiteral("home_placeholder"));
    _label->setObjectName(QStringLiteral("home_placeholder_text"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(_label);
    // A null session is accepted: nothing is connected and the page counts 0 records.
    if (session)
        connect(session, &RootSession::changed, this, &PendingHomePage::refresh);
    RetranslateHook::install(this, [this] { refresh(); });
}

void PendingHomePage::refresh()
{
    const bool zh = AppLocalizations::of(this).isZh();
    const int count = _session ? _session->recordCount() : 0;
    _label->setFont(AppFonts::ui(16));
    _label->setText(zh ? QStringLiteral("首页：尚未构建\n记录数：") + QString::number(count)
                       : QStringLiteral("Home screen: not built yet\nRecords: ") + QString::number(count));
}
