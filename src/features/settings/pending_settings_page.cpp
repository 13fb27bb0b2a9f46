/*
 * Builds a small page with a back button, a title, a wrapped note and one button that leads to the
 * archived records. The constructor lays out the widgets without any text; retranslate() writes
 * all of it, and also runs whenever the operations object signals a change, so the count in the
 * button follows the records. Both buttons look up the navigator at the moment of the click and do
 * nothing when there is none.
 */
#include "features/settings/pending_settings_page.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/archive/archived_records_operations.h"
#include "widgets/app_button.h"
#include "widgets/app_navigator.h"
#include "widgets/retranslate_hook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PendingSettingsPage::PendingSettingsPage(ArchivedRecordsOperations* operations, std::function<QWidget*()> archivedPage,
                                         QWidget* parent)
    : QWidget(parent), _operations(operations), _archivedPage(std::move(archivedPage)),
      _back(new AppButton(AppButton::Variant::Text)), _title(new QLabel), _note(new QLabel),
      _archived(new AppButton(AppButton::Variant::Outlined))
{
    setObjectName(QStringLiteral("settings_stand_in_page"));
    // A parentless operations object becomes a child of the page and is deleted with it. One that
    // has a parent keeps its owner and may go first, in which case the QPointer member reads as
    // null.
    if (operations && !operations->parent())
        operations->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 16);
    auto* bar = new QHBoxLayout;
    _back->setObjectName(QStringLiteral("btn_appbar_back"));
    _back->setAppIcon(AppIcon::ArrowBack);
    QFont font = _title->font();
    font.setPixelSize(18);
    font.setBold(true);
    _title->setFont(font);
    bar->addWidget(_back);
    bar->addWidget(_title, 1);
    layout->addLayout(bar);
    _note->setObjectName(QStringLiteral("settings_stand_in_note"));
    _note->setWordWrap(true);
    layout->addWidget(_note);
    _archived->setObjectName(QStringLiteral("btn_settings_archived_vault"));
    layout->addWidget(_archived);
    layout->addStretch(1);
    connect(_back, &QPushButton::clicked, this, [this] {
        if (AppNavigator* navigator = AppNavigator::of(this))
            navigator->pop();
    });
    connect(_archived, &QPushButton::clicked, this, [this] {
        // The page is built anew for each click, and only once a navigator is found to take it, so
        // no widget is made without an owner.
        if (AppNavigator* navigator = AppNavigator::of(this); navigator && _archivedPage)
            navigator->push(_archivedPage());
    });
    if (_operations)
        connect(_operations, &ArchivedRecordsOperations::changed, this, &PendingSettingsPage::retranslate);
    RetranslateHook::install(this);
}

void PendingSettingsPage::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.settings());
    _back->setToolTip(AppLocaleState::pick(QStringLiteral("返回"), QStringLiteral("Back")));
    // Copied from the tooltip, so it has to follow setToolTip(); the button itself shows only an
    // icon.
    _back->setAccessibleName(_back->toolTip());
    _note->setText(AppLocaleState::pick(QStringLiteral("占位设置页：完整的设置页面尚未接入，这里只有归档管理。"),
                                        QStringLiteral("Stand-in settings page: the full settings are not built in yet; "
                                                       "only the archived records are here.")));
    // Without operations the count is 0 and the button says there are no archived records; with
    // three records it ends in archivedCount(3).
    const int count = _operations ? int(_operations->archivedRecords().size()) : 0;
    _archived->setLabel(texts.archivedRecords() + QStringLiteral(" · ")
                        + (count > 0 ? texts.archivedCount(count) : texts.noArchivedRecords()));
}
