/*
 * Shows a form for one custom field in an overlay layer and hands back what the user chose. _value
 * is the single source of truth for the value: three editors, one per type, mirror it, and
 * setValue copies it into them with _syncing raised so that their change signals are not taken for
 * typing. Edits and type changes end in refresh, which updates the error and the clear button.
 * Save and Delete pop the layer with a result that show awaits, while the close button and layer
 * dismissal go through handleCloseAttempt.
 */
#include "features/editor/custom_field_edit_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/editor/totp_edit_rules.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_combo_box.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/discard_changes_question.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plain text format keeps a label from being read as markup, whatever characters a translation
// holds.
QLabel* sectionLabel()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::ui(13, QFont::DemiBold));
    return label;
}

// The text type leaves the switch by break, so it shares the final return with a value that
// matches no case.
AppIcon typeIcon(VaultCustomFieldType type)
{
    switch (type) {
    case VaultCustomFieldType::hidden:
        return AppIcon::Lock;
    case VaultCustomFieldType::url:
        return AppIcon::Link;
    case VaultCustomFieldType::text:
        break;
    }
    return AppIcon::ShortText;
}

} // namespace

// Returns nullopt without showing anything when the context has no overlay host. Otherwise it
// suspends until the layer completes and converts the stored std::any into the result type.
QCoro::Task<std::optional<CustomFieldEditResult>> CustomFieldEditDialog::show(QWidget* context,
                                                                              std::optional<VaultCustomField> field)
{
    OverlayHost* host = OverlayHost::rootOf(context);
    if (!host)
        co_return std::nullopt;
    auto* dialog = new CustomFieldEditDialog(std::move(field));
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("custom_field_dialog_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    OverlayLayer* layer = host->push(dialog, std::move(options));
    // The handler may outlive the dialog, so it holds a QPointer and does nothing once the dialog
    // is gone. The task that handleCloseAttempt returns can be dropped, since QCoro tasks start
    // running when called.
    QPointer<CustomFieldEditDialog> guarded(dialog);
    layer->setDismissHandler([guarded](OverlayDismissReason) {
        if (guarded)
            guarded->handleCloseAttempt();
    });
    // A new field starts with the cursor in its name; when editing, focus is left as it is.
    if (!dialog->_field)
        dialog->_name->setFocus(Qt::OtherFocusReason);
    // This shared pointer lives in the coroutine's frame and keeps the completion alive during the
    // wait, even if the layer is destroyed first.
    std::shared_ptr<OverlayCompletion> completion = layer->completion();
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<CustomFieldEditResult>(std::move(value));
}

// Members are initialised in the order the class declares them, so _field has to stay ahead of the
// _initial values read from it, _initialType ahead of _selectedType, and each input ahead of the
// box that wraps it.
CustomFieldEditDialog::CustomFieldEditDialog(std::optional<VaultCustomField> field, QWidget* parent)
    : QWidget(parent), _field(std::move(field)), _initialName(_field ? _field->name() : QString()),
      _initialValue(_field ? _field->value() : QString()),
      _initialType(_field ? _field->type() : VaultCustomFieldType(VaultCustomFieldType::text)),
      _selectedType(_initialType), _value(_initialValue), _clock([] { return QDateTime::currentDateTimeUtc(); }),
      _card(new DialogCard), _nameLabel(sectionLabel()), _name(new QLineEdit), _nameBox(new FormFieldBox(_name)),
      _typeLabel(sectionLabel()), _type(new AppComboBox), _valueLabel(sectionLabel()), _forms(new QStackedWidget),
      _textInput(new QPlainTextEdit), _clearButton(FormFieldBox::iconButton(AppIcon::Close, QString())),
      _hiddenInput(new SecretLineEdit), _hiddenPaste(FormFieldBox::iconButton(AppIcon::Paste, QString())),
      _urlInput(new QLineEdit), _urlPaste(FormFieldBox::iconButton(AppIcon::Paste, QString())),
      _save(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("custom_field_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Tune);
    _card->setClosable(true);
    _card->setBorderVisible(true);
    _card->closeButton()->setObjectName(QStringLiteral("custom_field_close_button"));
    _card->closeButton()->setToolTip(QString());

    _name->setObjectName(QStringLiteral("custom_field_name_input"));
    _name->setText(_initialName);
    _name->setFont(AppFonts::ui(15));
    _card->body()->addWidget(_nameLabel);
    _card->body()->addWidget(_nameBox);

    _type->setObjectName(QStringLiteral("custom_field_type_dropdown"));
    // The order of this list matters. selectType uses a type's number both as the combo index and
    // as the page in _forms, and retranslate names items 0, 1 and 2 as text, hidden and URL. A new
    // type needs its item, its page and its label at the same position.
    for (VaultCustomFieldType type :
         {VaultCustomFieldType::text, VaultCustomFieldType::hidden, VaultCustomFieldType::url})
        _type->addItem(AppIcons::icon(typeIcon(type), AppColors::of(this, AppColorRole::Accent), 18), QString(),
                       int(VaultCustomFieldType::Value(type)));
    _type->setCurrentIndex(int(VaultCustomFieldType::Value(_selectedType)));
    _card->body()->addWidget(_typeLabel);
    _card->body()->addWidget(_type);

    // One form per type, all showing the one value.
    _textInput->setObjectName(QStringLiteral("custom_field_value_text_input"));
    // Tab would otherwise insert a tab character and hold the keyboard focus in this multi-line
    // input.
    _textInput->setTabChangesFocus(true);
    _textInput->setFont(AppFonts::ui(15));
    const int lineHeight = _textInput->fontMetrics().lineSpacing();
    // Room for two lines plus 12 pixels: a line spacing of 18 gives a height of 48. It is measured
    // after the font is set, as the metrics depend on it.
    _textInput->setFixedHeight(lineHeight * 2 + 12);
    auto* textBox = new FormFieldBox(_textInput);
    _clearButton->setObjectName(QStringLiteral("custom_field_clear_button"));
    textBox->addSuffix(_clearButton);
    _forms->addWidget(textBox);

    _hiddenInput->setObjectName(QStringLiteral("custom_field_value_hidden_input"));
    _hiddenInput->setFont(AppFonts::ui(15));
    auto* hiddenBox = new FormFieldBox(_hiddenInput);
    hiddenBox->setPrefixIcon(AppIcon::Lock);
    _hiddenPaste->setObjectName(QStringLiteral("custom_field_hidden_paste_button"));
    hiddenBox->addSuffix(_hiddenPaste);
    _forms->addWidget(hiddenBox);

    _urlInput->setObjectName(QStringLiteral("custom_field_value_url_input"));
    _urlInput->setFont(AppFonts::ui(15));
    _urlInput->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    auto* urlBox = new FormFieldBox(_urlInput);
    urlBox->setPrefixIcon(AppIcon::Link);
    _urlPaste->setObjectName(QStringLiteral("custom_field_url_paste_button"));
    urlBox->addSuffix(_urlPaste);
    _forms->addWidget(urlBox);
    _card->body()->addWidget(_valueLabel);
    _card->body()->addWidget(_forms);

    // Exists only when editing, so _delete stays null for a new field and retranslate has to check
    // it. The stretch pushes Save to the opposite end of the row.
    if (_field) {
        _delete = new AppButton(AppButton::Variant::Danger);
        _delete->setObjectName(QStringLiteral("custom_field_delete_button"));
        _delete->setAppIcon(AppIcon::Delete);
        _card->addButton(_delete, 0);
        _card->buttonRow()->addStretch(1);
        connect(_delete, &QPushButton::clicked, this,
                [this] { OverlayLayer::pop(this, CustomFieldEditResult::deleteResult()); });
    }
    _save->setObjectName(QStringLiteral("custom_field_save_button"));
    _card->addButton(_save, 0);

    // Both calls run before the connections below, so filling the inputs triggers none of those
    // handlers.
    setValue(_initialValue);
    selectType(_selectedType);

    connect(_name, &QLineEdit::textChanged, this, &CustomFieldEditDialog::onTextChanged);
    // While _syncing is set the text comes from setValue, which has already stored it; reading it
    // back could replace _value with the editor's own rendering of it.
    connect(_textInput, &QPlainTextEdit::textChanged, this, [this] {
        if (!_syncing) {
            _value = _textInput->toPlainText();
            onTextChanged();
        }
    });
    for (QLineEdit* input : {static_cast<QLineEdit*>(_hiddenInput), _urlInput}) {
        connect(input, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (!_syncing) {
                _value = text;
                onTextChanged();
            }
        });
    }
    // Takes the type from the item's data, not from the index. The slot then runs selectType,
    // which finds the combo already on that index and does not set it again.
    connect(_type, &QComboBox::currentIndexChanged, this,
            [this](int index) { selectType(VaultCustomFieldType::Value(_type->itemData(index).toInt())); });
    connect(_clearButton, &QToolButton::clicked, this, [this] { setValue(QString()); });
    connect(_hiddenPaste, &QToolButton::clicked, this, &CustomFieldEditDialog::pasteValue);
    connect(_urlPaste, &QToolButton::clicked, this, &CustomFieldEditDialog::pasteValue);
    connect(_save, &QPushButton::clicked, this, &CustomFieldEditDialog::onSave);
    // Enter in a one-line value saves as the button does (not while it is disabled).
    for (QLineEdit* input : {static_cast<QLineEdit*>(_hiddenInput), _urlInput})
        connect(input, &QLineEdit::returnPressed, _save, &QAbstractButton::click);
    connect(_card, &DialogCard::closeClicked, this, [this] { handleCloseAttempt(); });
    RetranslateHook::install(this);
}

// Child widgets are deleted by the QWidget base destructor, after this class's own members are
// gone. A textChanged sent at that point would run a handler that writes to the destroyed _value,
// hence the disconnect while the members still exist.
CustomFieldEditDialog::~CustomFieldEditDialog()
{
    // The hidden field wipes itself while it is destroyed; nothing here may hear of it.
    for (QObject* input : {static_cast<QObject*>(_name), static_cast<QObject*>(_textInput),
                           static_cast<QObject*>(_hiddenInput), static_cast<QObject*>(_urlInput)})
        input->disconnect(this);
}

// Names are compared trimmed because onSave trims them: changing "PIN" to "PIN " is no change. The
// value is compared exactly, so a single added space there counts.
bool CustomFieldEditDialog::isDirty() const
{
    return _name->text().trimmed() != _initialName.trimmed() || _value != _initialValue
        || _selectedType != _initialType;
}

void CustomFieldEditDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(_field ? texts.editCustomField() : texts.newCustomField());
    _nameLabel->setText(texts.fieldName());
    _name->setPlaceholderText(texts.fieldNameHint());
    _typeLabel->setText(texts.fieldType());
    _type->setItemText(0, texts.typeText());
    _type->setItemText(1, texts.typeHidden());
    _type->setItemText(2, texts.typeUrl());
    _valueLabel->setText(texts.fieldValue());
    _textInput->setPlaceholderText(texts.fieldValueHint());
    _hiddenInput->setPlaceholderText(texts.fieldValueHint());
    _urlInput->setPlaceholderText(QStringLiteral("https://..."));
    _hiddenPaste->setToolTip(texts.paste());
    _urlPaste->setToolTip(texts.paste());
    if (_delete)
        _delete->setLabel(texts.delete_());
    _save->setLabel(texts.save());
    // A visible error is fetched again in the new language; without one, none appears.
    if (_nameError)
        _nameError = texts.fieldNameRequired();
    refresh();
}

// Typing can clear the name error but not raise it: only onSave sets it, so an untouched empty
// name is not marked at once. Spaces alone do not clear it.
void CustomFieldEditDialog::onTextChanged()
{
    if (_nameError && !_name->text().trimmed().isEmpty())
        _nameError.reset();
    refresh();
}

void CustomFieldEditDialog::refresh()
{
    _nameBox->setError(_nameError);
    // Depends on _value and not on one editor, so the button is right as soon as the text form
    // comes to the front.
    _clearButton->setVisible(!_value.isEmpty());
}

void CustomFieldEditDialog::selectType(VaultCustomFieldType type)
{
    _selectedType = type;
    // The form shown next holds the value typed in the one before.
    setValue(_value);
    _forms->setCurrentIndex(int(VaultCustomFieldType::Value(type)));
    if (_type->currentIndex() != int(VaultCustomFieldType::Value(type)))
        _type->setCurrentIndex(int(VaultCustomFieldType::Value(type)));
    refresh();
}

void CustomFieldEditDialog::setValue(const QString& value)
{
    // Stored from the argument, not read back from an editor. Text with "\r\n" line ends, which
    // QPlainTextEdit returns as "\n", therefore stays as given until the user types.
    _value = value;
    // Every form shows the same value; the hidden form keeps its own reveal state.
    _syncing = true;
    // Setting text moves the cursor and drops the undo history, so an editor that already shows
    // the value is left alone.
    if (_textInput->toPlainText() != value)
        _textInput->setPlainText(value);
    if (_hiddenInput->text() != value)
        _hiddenInput->setText(value);
    if (_urlInput->text() != value)
        _urlInput->setText(value);
    _syncing = false;
    // The editors' handlers stayed silent during the copy, so the follow-up runs once here.
    onTextChanged();
}

// Replaces the whole value, whatever the cursor or selection; setValue then brings the other forms
// into line.
void CustomFieldEditDialog::pasteValue()
{
    const QString clip = QGuiApplication::clipboard()->text();
    // A clipboard without text leaves the value; an empty text empties it.
    if (clip.isNull() && !QGuiApplication::clipboard()->mimeData()->hasText())
        return;
    setValue(clip);
}

// With a blank name it shows the error and keeps the dialog open. Otherwise the trimmed name is
// saved, while the value goes out untrimmed.
void CustomFieldEditDialog::onSave()
{
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        _nameError = AppLocalizations::of(this).fieldNameRequired();
        refresh();
        return;
    }
    // An edited field keeps its id, so the result still refers to the same field; only a new one
    // gets an id made from the clock.
    const QString id = _field ? _field->id() : TotpEditRules::newCustomFieldId(_clock());
    OverlayLayer::pop(this, CustomFieldEditResult::save(VaultCustomField(id, name, _value, _selectedType)));
}

// The dirty state is worked out at the moment of the attempt, so undoing an edit by hand counts as
// no change.
QCoro::Task<void> CustomFieldEditDialog::handleCloseAttempt()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    auto task = DiscardChangesQuestion::closeOrConfirm(this, isDirty(), QStringLiteral("discard_field_dialog"),
                                                       texts.discardFieldChangesTitle(), texts.discardFieldChangesMsg(),
                                                       QStringLiteral("btn_discard_field_changes"));
    co_await std::move(task);
}
