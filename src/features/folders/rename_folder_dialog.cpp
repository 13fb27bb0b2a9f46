/*
 * Runs a modal question for a folder's new name and hands the answer back through a coroutine.
 * show() puts the dialog in an overlay layer and waits; the result travels through
 * OverlayLayer::pop, which ends that wait. Only confirm() pops with a name, while the close button
 * and Cancel pop without one. A name that fails a check leaves the layer open, and its message
 * goes through showError().
 */
#include "features/folders/rename_folder_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/folder_utils.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/folder_name_validator.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

QCoro::Task<std::optional<QString>> RenameFolderDialog::show(QWidget* context, QSet<QString> existingFolders,
                                                             QString currentName)
{
    auto* dialog = new RenameFolderDialog(std::move(existingFolders), std::move(currentName));
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("rename_folder_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    auto task = OverlayHost::show<QString>(context, dialog, std::move(options));
    co_return co_await std::move(task);
}

RenameFolderDialog::RenameFolderDialog(QSet<QString> existingFolders, QString currentName, QWidget* parent)
    : QWidget(parent), _existing(std::move(existingFolders)), _current(std::move(currentName)), _card(new DialogCard),
      _label(new QLabel), _field(new QLineEdit), _message(new InlineMessage), _cancel(new AppButton(AppButton::Variant::Text)),
      _confirm(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("rename_folder_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setClosable(true);
    _card->setPadding(QMargins(20, 20, 20, 20));
    _field->setObjectName(QStringLiteral("rename_folder_field"));
    _field->setText(_current);
    _field->selectAll();
    // The field is the validator's parent, so the validator is deleted along with it.
    _field->setValidator(new FolderNameValidator(_field));
    _message->setObjectName(QStringLiteral("rename_folder_error"));
    _message->setKind(InlineMessage::Kind::Error);
    _message->showText(std::nullopt);
    _label->setObjectName(QStringLiteral("rename_folder_label"));
    _label->setBuddy(_field);
    _card->body()->addWidget(_label);
    _card->body()->addWidget(_field);
    _card->body()->addWidget(_message);
    _cancel->setObjectName(QStringLiteral("btn_rename_folder_cancel"));
    _confirm->setObjectName(QStringLiteral("btn_rename_folder_confirm"));
    _card->addButton(_cancel, 0);
    _card->addButton(_confirm, 0);

    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_confirm, &QPushButton::clicked, this, &RenameFolderDialog::confirm);
    // With a validator set, QLineEdit emits returnPressed only for input the validator accepts.
    // The Confirm button has no such condition, so confirm() has to make every check itself.
    connect(_field, &QLineEdit::returnPressed, this, &RenameFolderDialog::confirm);
    // textEdited fires for the user's edits but not for setText(), so filling the field from code
    // leaves a shown error alone.
    connect(_field, &QLineEdit::textEdited, this, [this] { showError(std::nullopt); });
    RetranslateHook::install(this);
    // Focused at once, with the whole name selected.
    QTimer::singleShot(0, _field, [field = QPointer<QLineEdit>(_field)] {
        // The zero timer runs once control is back in the event loop, and the field may have been
        // deleted by then.
        if (field) {
            field->setFocus();
            field->selectAll();
        }
    });
}

void RenameFolderDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.renameFolder());
    _field->setPlaceholderText(texts.folderHint());
    _label->setText(texts.newFolderName());
    _field->setAccessibleName(texts.newFolderName());
    _cancel->setLabel(texts.cancel());
    _confirm->setLabel(texts.confirm());
}

// Sets the stored error and the visible message together, so errorText() matches what the user
// sees; nullopt clears both.
void RenameFolderDialog::showError(const std::optional<QString>& error)
{
    _error = error;
    _message->showText(error);
}

void RenameFolderDialog::confirm()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // The checks and the result all use the trimmed text: " Work " is compared and returned as
    // "Work", and a field of spaces counts as empty.
    const QString name = _field->text().trimmed();
    if (name.isEmpty()) {
        showError(texts.folderNameEmpty());
        return;
    }
    if (!FolderUtils::isValidFolderName(name)) {
        showError(texts.folderNameInvalid());
        return;
    }
    // Must come before the lookup in _existing: if that set holds the folder's own name, an
    // unchanged name would otherwise be reported as taken.
    if (name == _current) {
        OverlayLayer::pop(this);
        return;
    }
    // The lookup is exact and case-sensitive, so "work" passes when only "Work" exists.
    if (_existing.contains(name)) {
        showError(texts.folderNameExists());
        return;
    }
    OverlayLayer::pop(this, name);
}
