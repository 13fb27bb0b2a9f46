/*
 * Offers merge or overwrite as two exclusive tiles, for a dialog to embed and to read through
 * merge() when the user confirms.
 */
#include "features/backup/import_strategy_choice.h"

#include "core/localization/app_localizations.h"
#include "widgets/option_tile.h"
#include "widgets/retranslate_hook.h"

#include <QButtonGroup>
#include <QLabel>
#include <QVBoxLayout>

ImportStrategyChoice::ImportStrategyChoice(QWidget* parent)
    : QWidget(parent), _label(new QLabel), _merge(new OptionTile(false)), _overwrite(new OptionTile(true))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(_label);
    _merge->setObjectName(QStringLiteral("import_option_merge"));
    _overwrite->setObjectName(QStringLiteral("import_option_overwrite"));
    auto* group = new QButtonGroup(this);
    group->addButton(_merge);
    group->addButton(_overwrite);
    // The group keeps exactly one tile checked from here on, so an untouched choice means merge,
    // and overwriting has to be chosen.
    _merge->setChecked(true);
    layout->addWidget(_merge);
    layout->addWidget(_overwrite);
    RetranslateHook::install(this);
}

bool ImportStrategyChoice::merge() const
{
    // Asking one tile is enough: when merge is not checked, overwrite is.
    return _merge->isChecked();
}

void ImportStrategyChoice::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _label->setText(texts.chooseImportStrategy());
    _merge->setTexts(texts.mergeImportTitle(), texts.mergeImportSubtext());
    _overwrite->setTexts(texts.overwriteAllTitle(), texts.overwriteAllSubtext());
}
