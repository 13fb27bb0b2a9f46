/*
 * Turns a filter's folder counts into a row of chips and reports taps as signals, leaving the
 * selection to the receiver. The constructor builds an empty row; chips, counts and the manage
 * button's texts come with a rebuild that shows the bar. Each rebuild also stores the selection it
 * was given, and the tap handlers compare against that copy, so a new choice is marked only once
 * rebuild is called with it.
 */
#include "features/home/home_folder_bar.h"

#include "core/localization/app_localizations.h"
#include "core/utils/folder_utils.h"
#include "features/home/home_record_filter.h"
#include "widgets/app_button.h"

#include <QHBoxLayout>
#include <QHash>
#include <QScopeGuard>
#include <QScrollArea>
#include <functional>

HomeFolderBar::HomeFolderBar(QWidget* parent)
    : QWidget(parent), _manageButton(new AppButton(AppButton::Variant::Text))
{
    auto* chipScroll = new QScrollArea;
    auto* chipBox = new QWidget;
    _chips = new QHBoxLayout(chipBox);
    setObjectName(QStringLiteral("folder_filter_bar"));
    setFixedHeight(38);
    auto* folderRow = new QHBoxLayout(this);
    folderRow->setContentsMargins(16, 0, 16, 0);
    chipScroll->setWidget(chipBox);
    // Lets the box grow and shrink with its chips; with both scroll bars off, a row too long for
    // the bar still scrolls inside the fixed height.
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFocusPolicy(Qt::NoFocus);
    _chips->setContentsMargins(0, 0, 0, 0);
    _chips->setSpacing(8);
    _manageButton->setObjectName(QStringLiteral("more_folders_floating_button"));
    folderRow->addWidget(chipScroll, 1);
    folderRow->addWidget(_manageButton);
    connect(_manageButton, &QPushButton::clicked, this, &HomeFolderBar::manageRequested);
}

void HomeFolderBar::rebuild(const HomeRecordFilter& filter, const std::optional<QString>& selected, bool show)
{
    _selected = selected;
    setVisible(show);
    // The chips are kept by what they choose and updated in place: a chip chosen by Space or
    // Return keeps the keys, where one made anew would drop them to the top of the page.
    static const char* const chipKey = "qd_folder_chip_key";
    QHash<QString, AppButton*> kept;
    // Empties the layout so the chips can go back in the new order. Deleting an item leaves its
    // widget alive; the closing stretch has no widget and simply goes.
    while (QLayoutItem* item = _chips->takeAt(0)) {
        if (auto* chip = qobject_cast<AppButton*>(item->widget()))
            kept.insert(chip->property(chipKey).toString(), chip);
        delete item;
    }
    // Runs on every return, the hidden one included, and deletes the chips no addChip call took
    // back. Out of the layout they would still be children of the box.
    const auto dropUnused = qScopeGuard([&kept] { qDeleteAll(kept); });
    if (!show)
        return;
    const AppLocalizations texts = AppLocalizations::of(this);
    const auto addChip = [this, &kept](const QString& key, const QString& name, const QString& label, int count,
                                       bool isSelected, std::function<void()> tap) {
        // Taking the chip out of the hash is what saves it from the guard above.
        AppButton* chip = kept.take(key);
        if (!chip) {
            chip = new AppButton;
            chip->setObjectName(name);
            chip->setProperty(chipKey, key);
            chip->setCheckable(true);
            // Connected once, when the chip is made: its key fixes the folder, so the captured tap
            // stays right for every later rebuild.
            connect(chip, &QPushButton::clicked, this, std::move(tap));
        }
        chip->setVariant(isSelected ? AppButton::Variant::Primary : AppButton::Variant::Outlined);
        chip->setLabel(label + QStringLiteral("  ") + QString::number(count));
        chip->setPadding(12, 4);
        chip->setCornerRadius(15);
        // A click toggles a checkable button by itself; this sets the mark back to the real
        // selection.
        chip->setChecked(isSelected);
        _chips->addWidget(chip);
    };
    addChip(QStringLiteral("all"), QStringLiteral("folder_chip_all"), texts.all(), int(filter.ordered().size()),
            !_selected, [this] { tapAllChip(); });
    for (const QString& folder : FolderUtils::sortFolders(filter.folderCounts().keys())) {
        // The prefix keeps a folder named "all" or "unclassified" from taking the key of a fixed
        // chip.
        addChip(QStringLiteral("folder:") + folder, QStringLiteral("folder_chip_") + folder, folder,
                filter.folderCounts().value(folder), _selected == folder, [this, folder] { tapFolderChip(folder); });
    }
    if (filter.unclassifiedCount() > 0) {
        addChip(QStringLiteral("unclassified"), QStringLiteral("folder_chip_unclassified"), texts.unclassified(),
                filter.unclassifiedCount(), _selected == HomeRecordFilter::unclassifiedFolder,
                [this] { tapUnclassifiedChip(); });
    }
    // Takes the spare width, so that few chips stay together at the start of the row.
    _chips->addStretch(1);
    _manageButton->setLabel(texts.manageFolders());
    _manageButton->setToolTip(texts.allFolders() + QStringLiteral(" (")
                              + QString::number(filter.folderCounts().size()) + QStringLiteral(")"));
}

void HomeFolderBar::tapAllChip()
{
    if (_selected)
        emit folderSelected(std::nullopt);
}

void HomeFolderBar::tapFolderChip(const QString& folder)
{
    // An empty selection equals no folder. With "Work" selected, a tap on "Work" emits nullopt
    // (All), and a tap on "Home" emits "Home".
    emit folderSelected(_selected == folder ? std::nullopt : std::optional<QString>(folder));
}

void HomeFolderBar::tapUnclassifiedChip()
{
    emit folderSelected(_selected == HomeRecordFilter::unclassifiedFolder
                            ? std::nullopt
                            : std::optional<QString>(HomeRecordFilter::unclassifiedFolder));
}
