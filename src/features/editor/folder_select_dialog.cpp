/*
 * Puts a list of folder names on a modal overlay layer and hands the chosen name back to the
 * coroutine that awaits it. A row click and the accept keys caught by the event filter both end in
 * OverlayLayer::pop with the row's text, while the cancel button pops without a value. The text of
 * a row is the answer itself, so rows carry no separate data. The title and the button label are
 * set in retranslate, not in the constructor.
 */
#include "features/editor/folder_select_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>

QCoro::Task<std::optional<QString>> FolderSelectDialog::show(QWidget* context, QStringList folders)
{
    OverlayHost* host = OverlayHost::rootOf(context);
    // Without an overlay host there is nowhere to show the dialog, so the caller gets an empty
    // answer at once.
    if (!host)
        co_return std::nullopt;
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("folder_select_dialog_layer");
    // The list box is 360 wide; the card adds its padding.
    options.placement = AdaptiveModalSheet::centeredPlacement(404);
    auto task = host->show<QString>(new FolderSelectDialog(std::move(folders)), std::move(options));
    co_return co_await std::move(task);
}

FolderSelectDialog::FolderSelectDialog(QStringList folders, QWidget* parent)
    : QWidget(parent), _card(new DialogCard), _cancel(new AppButton(AppButton::Variant::Text))
{
    setObjectName(QStringLiteral("folder_select_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Folder);
    _card->setBorderVisible(true);

    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("folder_select_list"));
    list->setFrameShape(QFrame::NoFrame);
    // Equal minimum and maximum heights fix the list at 320, so many folders scroll inside it
    // instead of stretching the card.
    list->setMinimumSize(QSize(0, 320));
    list->setMaximumHeight(320);
    QPalette clear = list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(clear);
    const QIcon icon = AppIcons::icon(AppIcon::Folder, AppColors::of(this, AppColorRole::Accent), 18);
    for (const QString& folder : folders) {
        // Passing the list as the parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(icon, folder, list);
        item->setFont(AppFonts::ui(14));
        item->setSizeHint(QSize(0, 44));
    }
    _card->body()->addWidget(list);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { OverlayLayer::pop(this, item->text()); });
    // The keys pick the current row as a tap does.
    list->installEventFilter(this);
    _list = list;

    _cancel->setObjectName(QStringLiteral("folder_select_cancel_button"));
    _card->addButton(_cancel, 0);
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    RetranslateHook::install(this);
}

bool FolderSelectDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool pick = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // Enter on the keypad carries the keypad modifier, so that one is masked out; with Ctrl,
        // Shift or Alt the key goes on to the list.
        if (pick && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (QListWidgetItem* item = _list->currentItem())
                OverlayLayer::pop(this, item->text());
            // The key is used up even when no row is current, so the list does not act on it as
            // well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FolderSelectDialog::retranslate()
{
    _card->setTitle(AppLocalizations::of(this).selectFolder());
    _cancel->setLabel(AppLocalizations::of(this).cancel());
}
