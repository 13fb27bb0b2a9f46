/*
 * A small form that edits a record and hands it back through the overlay that shows it. show opens
 * the form in an adaptive sheet, the constructor fills the fields from the initial record if there
 * is one, and save checks the input before it pops the layer with the finished record. Input that
 * fails a check leaves the form open with an error message, so the caller gets a record only after
 * both checks have passed.
 */
#include "features/home/pending_editor_dialog.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/utils/base32_codec.h"
#include "core/utils/folder_utils.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

QCoro::Task<std::optional<TotpRecord>> PendingEditorDialog::show(QWidget* context, QStringList existingFolders,
                                                                 std::optional<TotpRecord> initial)
{
    auto task = AdaptiveModalSheet::show<TotpRecord>(
        context,
        [folders = std::move(existingFolders), initial = std::move(initial)]() -> QWidget* {
            // The lambda is not mutable, so its captures are const here and are copied into the
            // dialog, not moved out.
            return new PendingEditorDialog(folders, initial);
        },
        maxWidth);
    co_return co_await std::move(task);
}

PendingEditorDialog::PendingEditorDialog(QStringList existingFolders, std::optional<TotpRecord> initial,
                                         QWidget* parent)
    : QWidget(parent), _initial(std::move(initial)), _card(new DialogCard), _issuer(new QLineEdit),
      _name(new QLineEdit), _secret(new QLineEdit), _folder(new QComboBox), _message(new InlineMessage),
      _cancel(new AppButton(AppButton::Variant::Text)), _save(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("pending_editor_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setClosable(true);
    _issuer->setObjectName(QStringLiteral("editor_issuer_field"));
    _name->setObjectName(QStringLiteral("editor_name_field"));
    _secret->setObjectName(QStringLiteral("editor_secret_field"));
    _folder->setObjectName(QStringLiteral("editor_folder_field"));
    _folder->setEditable(true);
    // The blank first item is the choice of no folder, and it is the current one for a new record.
    _folder->addItem(QString());
    _folder->addItems(existingFolders);
    _message->setObjectName(QStringLiteral("editor_message"));
    for (QWidget* field : std::initializer_list<QWidget*>{_issuer, _name, _secret, _folder, _message})
        _card->body()->addWidget(field);
    _cancel->setObjectName(QStringLiteral("btn_editor_cancel"));
    _save->setObjectName(QStringLiteral("btn_editor_save"));
    _card->addButton(_cancel, 0);
    _card->addButton(_save, 0);
    if (_initial) {
        _issuer->setText(_initial->issuer().value_or(QString()));
        _name->setText(_initial->name());
        _secret->setText(_initial->secret().value_or(QString()));
        // The box is editable, so a folder missing from existingFolders still appears as text.
        _folder->setCurrentText(_initial->folder().value_or(QString()));
    }
    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    // Popping without a value makes show return an empty optional, which tells a cancelled form
    // from a saved one.
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_save, &QPushButton::clicked, this, &PendingEditorDialog::save);
    RetranslateHook::install(this);
}

void PendingEditorDialog::retranslate()
{
    const auto pick = [](const char* zh, const char* en) {
        return AppLocaleState::pick(QString::fromUtf8(zh), QString::fromUtf8(en));
    };
    _card->setTitle(_initial ? pick("编辑凭据", "Edit Credential") : pick("添加凭据", "Add Credential"));
    _card->setSubtitle(pick("占位编辑器：完整的编辑页面尚未接入", "Stand-in editor: the full editor is not built in yet"));
    _issuer->setPlaceholderText(pick("服务名称 (如 GitHub)", "Service (e.g. GitHub)"));
    _name->setPlaceholderText(pick("账号", "Account"));
    _secret->setPlaceholderText(pick("密钥 (Base32)", "Secret (Base32)"));
    // lineEdit() is null unless the combo box is editable, so this relies on the constructor's
    // setEditable(true).
    _folder->lineEdit()->setPlaceholderText(pick("文件夹 (选填)", "Folder (optional)"));
    _cancel->setLabel(pick("取消", "Cancel"));
    _save->setLabel(pick("保存", "Save"));
    // An error is written in the language of its moment and its text is not kept, so a language
    // change drops it; save writes it again if the input still fails.
    _message->setKind(InlineMessage::Kind::Info);
    _message->showText(std::nullopt);
}

void PendingEditorDialog::save()
{
    const QString issuer = _issuer->text().trimmed();
    const QString name = _name->text().trimmed();
    // simplified turns tabs, line breaks and runs of spaces into single spaces, which are then
    // removed: " jbsw y3dp\tehpk " becomes "JBSWY3DPEHPK".
    const QString secret = _secret->text().simplified().remove(QLatin1Char(' ')).toUpper();
    const std::optional<QString> folder = FolderUtils::sanitizeFolderName(_folder->currentText());
    // One of the two is enough; only a record with neither is turned down.
    if (issuer.isEmpty() && name.isEmpty()) {
        _message->setKind(InlineMessage::Kind::Error);
        _message->showText(AppLocaleState::pick(QStringLiteral("请填写服务名称或账号"),
                                                QStringLiteral("Enter a service or an account")));
        return;
    }
    // An empty secret is allowed and skips the check. Decoding serves as a test here: the cleaned
    // text is what gets stored, not the decoded bytes.
    if (!secret.isEmpty() && !Base32Codec::decode(secret)) {
        _message->setKind(InlineMessage::Kind::Error);
        _message->showText(AppLocaleState::pick(QStringLiteral("密钥不是有效的 Base32"),
                                                QStringLiteral("The secret is not valid Base32")));
        return;
    }
    TotpRecordChanges changes;
    changes.issuer = issuer;
    changes.name = name;
    // An emptied secret or folder is passed on as an explicit clear flag, not as an empty string.
    // The issuer differs: it is set even when empty.
    if (secret.isEmpty())
        changes.clearSecret = true;
    else
        changes.secret = secret;
    if (folder)
        changes.folder = *folder;
    else
        changes.clearFolder = true;
    changes.updatedAt = QDateTime::currentDateTimeUtc();
    // An edit starts from the initial record, so what the form does not show comes from there; a
    // new record starts with just its creation time.
    TotpRecord base = _initial ? *_initial : TotpRecord(TotpRecordFields{.createdAt = QDateTime::currentDateTimeUtc()});
    OverlayLayer::pop(this, base.copyWith(changes));
}
