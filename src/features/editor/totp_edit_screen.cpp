/*
 * Shows the form for adding or editing a record as a layer over the window and hands the finished
 * record back to the awaiting caller, or none when it is cancelled. One-line texts live in their
 * line edits, while notes, custom fields, passkeys, icon key and code settings live in members;
 * values() joins both into one snapshot that TotpEditRules judges. Each sub-dialog runs as a
 * coroutine that may outlast the screen, so it holds a QPointer and tests it after waiting, before
 * it touches a member. Saving goes through submit and leaving through handlePop; both end in
 * finish, which sets _isClosing so that later steps stop.
 */
#include "features/editor/totp_edit_screen.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brand/brand_helper.h"
#include "core/utils/responsive_layout.h"
#include "core/utils/url_utils.h"
#include "features/editor/custom_field_edit_dialog.h"
#include "features/editor/folder_suggestion_panel.h"
#include "features/editor/icon_picker_sheet.h"
#include "features/editor/note_edit_dialog.h"
#include "features/editor/password_generator_sheet.h"
#include "features/editor/totp_advanced_config_dialog.h"
#include "features/editor/totp_edit_folder_field.h"
#include "features/editor/totp_edit_rules.h"
#include "features/records/passkey_section_card.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/centered_list_view.h"
#include "widgets/dialog_card.h"
#include "widgets/elided_label.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/question_dialog.h"
#include "widgets/retranslate_hook.h"
#include "widgets/secret_line_edit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

constexpr int avatarSize = 52;


// The switch has no default, so a compiler can warn when a new type is not handled. Text leaves
// the switch and shares the final return with a value outside the enum.
AppIcon fieldTypeIcon(VaultCustomFieldType type)
{
    switch (type) {
    case VaultCustomFieldType::hidden: return AppIcon::Lock;
    case VaultCustomFieldType::url: return AppIcon::Globe;
    case VaultCustomFieldType::text: break;
    }
    return AppIcon::ShortText;
}

} // namespace

// Pushes the screen as an overlay layer, then suspends until that layer completes. The caller gets
// a record after a save and none after a cancel, or at once when `context` has no overlay host.
QCoro::Task<std::optional<TotpRecord>> TotpEditScreen::show(QWidget* context, ClipboardGuardService& clipboard,
                                                            RandomIndexSource& random, QStringList existingFolders,
                                                            std::optional<TotpRecord> initialRecord)
{
    OverlayHost* host = OverlayHost::rootOf(context);
    if (!host)
        co_return std::nullopt;
    // The form is chosen once, from the host's size at opening. The constructor builds the top bar
    // and the corners from it, so a later resize does not turn a page into a dialog.
    const bool dialog = ResponsiveLayout::isDialogMode(QSizeF(host->size()));
    auto* screen = new TotpEditScreen(std::move(existingFolders), std::move(initialRecord), dialog, clipboard, random);

    OverlayLayerOptions options;
    options.objectName = QStringLiteral("totp_edit_screen_layer");
    // The scrim never closes the editor: a stray click must not cost the user's input.
    options.barrierDismissible = false;
    if (dialog) {
        QColor scrim = AppColors::color(AppColorRole::Scrim, false);
        scrim.setAlphaF(0.65);
        options.scrimColor = scrim;
        // The smallest limit wins: for an area 600 high the candidates are 540, dialogMaxHeight
        // and 600 less two insets. An area narrower or lower than two insets would give a negative
        // size, which becomes 0, and the rectangle is then centred.
        options.placement = [](const QRect& area, QWidget*) {
            const int width = qMin(dialogMaxWidth, area.width() - 2 * dialogInset);
            const int height = std::min({int(area.height() * 0.9), dialogMaxHeight, area.height() - 2 * dialogInset});
            QRect rect(0, 0, qMax(0, width), qMax(0, height));
            rect.moveCenter(area.center());
            return rect;
        };
    } else {
        // A full-window page.
        options.scrimColor = Qt::transparent;
    }
    OverlayLayer* layer = host->push(screen, std::move(options));
    // The callbacks below are kept by the screen and by the layer, and either object may go first,
    // so each callback reaches the other one through a guarded pointer.
    QPointer<TotpEditScreen> guarded(screen);
    QPointer<OverlayLayer> guardedLayer(layer);
    // The screen knows nothing of layers: it calls this with a record to save or with none to
    // cancel, and finishing the layer is what wakes the coroutine below.
    screen->setCloser([guardedLayer](std::optional<TotpRecord> result) {
        if (!guardedLayer)
            return;
        if (result)
            guardedLayer->finish(std::move(*result));
        else
            guardedLayer->finish();
    });
    // Escape does not close the layer directly; it goes through handlePop, which may first ask
    // about unsaved input. Other dismiss reasons are ignored here.
    layer->setDismissHandler([guarded](OverlayDismissReason reason) {
        if (guarded && reason == OverlayDismissReason::Escape)
            guarded->handlePop();
    });
    // Typing goes into the form at once, and Escape works before any field is touched.
    screen->focusInitialField();
    // The shared pointer in this coroutine keeps the awaited object alive even when the layer is
    // gone before the coroutine resumes.
    std::shared_ptr<OverlayCompletion> completion = layer->completion();
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<TotpRecord>(std::move(value));
}

TotpEditScreen::TotpEditScreen(QStringList existingFolders, std::optional<TotpRecord> initialRecord, bool isDialog,
                               ClipboardGuardService& clipboard, RandomIndexSource& random, QWidget* parent)
    : QWidget(parent), _existingFolders(std::move(existingFolders)), _initialRecord(std::move(initialRecord)),
      _isDialog(isDialog), _clipboard(clipboard), _random(random), _clock([] { return QDateTime::currentDateTime(); }),
      _frame(new DialogCard), _title(new QLabel), _body(new CenteredListView(maxBodyWidth, QMargins(16, 12, 16, 24))),
      _avatar(new QToolButton), _headerTitle(new ElidedLabel), _headerSubtitle(new ElidedLabel), _name(new QLineEdit),
      _issuer(new QLineEdit), _password(new SecretLineEdit), _secret(new QLineEdit), _websiteUrl(new QLineEdit),
      _notesValue(new ElidedLabel), _customFieldsSection(new QWidget), _customFieldsColumn(new QVBoxLayout),
      _addCustomField(new AppButton(AppButton::Variant::Dashed)),
      _passkeyCard(new PasskeySectionCard({}, [this](const PasskeyCredential& passkey) { removePasskey(passkey); })),
      _save(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("totp_edit_screen"));
    setFocusPolicy(Qt::StrongFocus);
    // For a new record these are the start values of an empty form. What has no line edit of its
    // own is copied into members here, and values() puts it back together with the texts.
    const TotpEditValues start = TotpEditValues::from(_initialRecord);
    _notes = start.notes;
    _customFields = start.customFields;
    _passkeys = start.passkeys;
    _customIconKey = start.iconKey;
    _digits = start.digits;
    _period = start.period;
    _algorithm = start.algorithm;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);
    _frame->setCornerRadius(_isDialog ? 16 : 0);
    // The scrolling body runs to the card's bottom edge: its corners stay round.
    _frame->setClipsContent(_isDialog);
    _frame->setPadding(QMargins(0, 0, 0, 0));
    _frame->setSpacing(0);
    _frame->body()->setSpacing(0);
    _frame->body()->addWidget(buildTopBar());
    _body->setObjectName(QStringLiteral("totp_edit_body"));
    // A click on a row or between fields leaves the focus where it is: a field loses it only
    // to another field (which is when the URL notice may ask).
    _body->setFocusPolicy(Qt::NoFocus);
    _frame->body()->addWidget(_body, 1);

    _body->addItem(buildHeader());
    _nameBox = buildTextField(_name, "input_account_name", AppIcon::Person);
    // The start texts are set before the textChanged connections further down, so filling the form
    // does not run onFieldChanged on a half-built editor.
    _name->setText(start.name);
    _issuerBox = buildTextField(_issuer, "input_issuer", AppIcon::Business);
    _issuer->setText(start.issuer);

    _password->setObjectName(QStringLiteral("input_password"));
    _password->setText(start.password);
    _password->setFont(AppFonts::ui(15.5));
    _passwordBox = new FormFieldBox(_password);
    _passwordBox->setPrefixIcon(AppIcon::Password);
    _generate = FormFieldBox::iconButton(AppIcon::Dice, QString());
    _generate->setObjectName(QStringLiteral("btn_password_generator"));
    _passwordBox->addSuffix(_generate);
    _body->addItem(_passwordBox);

    _secretBox = buildTextField(_secret, "input_secret_key", AppIcon::Key);
    _secret->setText(start.secret);
    _advanced = FormFieldBox::iconButton(AppIcon::Settings, QString());
    _advanced->setObjectName(QStringLiteral("btn_advanced_settings"));
    _secretBox->addSuffix(_advanced);

    _websiteBox = buildTextField(_websiteUrl, "input_website_url", AppIcon::Globe);
    _websiteUrl->setText(start.websiteUrl);
    _websiteUrl->setInputMethodHints(Qt::ImhUrlCharactersOnly);

    // Made before the editor follows the focus itself: the list closes on a focus move before
    // a notice the editor opens on that move takes the focus further.
    _folderField = std::make_unique<TotpEditFolderField>(_existingFolders, this, _body);
    // The line edit is borrowed from the folder field so that it can take part in the loops over
    // all text fields below.
    _folder = _folderField->edit();
    _body->addItem(_folderField->box());
    // Setting the text in code emits textChanged but not textEdited, so the suggestions are
    // brought up to date while the list stays shut.
    _folder->setText(start.folder);
    buildNotesField();

    _customFieldsSection->setObjectName(QStringLiteral("custom_fields_section"));
    // The rows get a column of their own above the button. rebuildCustomFields empties that inner
    // column, and the button survives.
    auto* customColumn = new QVBoxLayout(_customFieldsSection);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->setSpacing(12);
    _customFieldsColumn->setSpacing(12);
    customColumn->addLayout(_customFieldsColumn);
    _addCustomField->setObjectName(QStringLiteral("add_custom_field_button"));
    _addCustomField->setAppIcon(AppIcon::Add);
    _addCustomField->setFixedHeight(52);
    _addCustomField->setCornerRadius(8);
    _addCustomField->setFocusPolicy(Qt::TabFocus);
    customColumn->addWidget(_addCustomField);
    _body->addItem(_customFieldsSection);

    _body->addItem(_passkeyCard);

    _save->setObjectName(QStringLiteral("btn_save_credential"));
    _save->setFixedHeight(52);
    _save->setFont(AppFonts::ui(16, QFont::Bold));
    // A click does not take the focus, so leaving the website field for the save button raises
    // no second URL notice beside the save's own.
    _save->setFocusPolicy(Qt::TabFocus);
    // The main action sits below the scrolling form, in the form's column: however long the
    // custom fields make the form, it is reachable without scrolling.
    auto* actions = new QWidget;
    actions->setObjectName(QStringLiteral("totp_edit_actions"));
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(16, 10, 16, 16);
    actionRow->setSpacing(0);
    _save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The 32 are the body's side margins of 16 each, so the button is at most as wide as the
    // fields above it.
    _save->setMaximumWidth(int(maxBodyWidth) - 32);
    actionRow->addStretch(1);
    // With a stretch of 1000 against 1 and 1 the button takes nearly the whole width until it
    // reaches its maximum. Beyond that the two equal stretches share what is left, which centres
    // it.
    actionRow->addWidget(_save, 1000);
    actionRow->addStretch(1);
    _frame->body()->addWidget(actions);

    // The password field is a subclass, so it needs the cast for the list to have a single element
    // type.
    for (QLineEdit* edit : {_name, _issuer, static_cast<QLineEdit*>(_password), _secret, _websiteUrl, _folder})
        connect(edit, &QLineEdit::textChanged, this, &TotpEditScreen::onFieldChanged);
    // submit sets the error, and the next change of the text takes it away without checking again;
    // the new text is judged at the next save.
    connect(_name, &QLineEdit::textChanged, this, [this] { _nameBox->setError(std::nullopt); });
    connect(_secret, &QLineEdit::textChanged, this, [this] { _secretBox->setError(std::nullopt); });
    connect(qApp, &QApplication::focusChanged, this, &TotpEditScreen::onFocusChanged);
    // The slots here drop the task they get. A QCoro task starts at once and runs on without its
    // handle, so nobody waits for these dialogs and each coroutine has to guard itself against the
    // screen going away.
    connect(_generate, &QToolButton::clicked, this, [this] { openPasswordGenerator(); });
    connect(_advanced, &QToolButton::clicked, this, [this] { handleOpenAdvancedConfig(); });
    connect(_notesBox, &FormFieldBox::clicked, this, [this] { openNotesDialog(); });
    // No field and no index mean a new field; a row passes both.
    connect(_addCustomField, &QPushButton::clicked, this, [this] { openCustomFieldDialog(std::nullopt, std::nullopt); });
    connect(_avatar, &QToolButton::clicked, this, [this] { pickCustomIcon(); });
    connect(_save, &QPushButton::clicked, this, [this] { submit(); });
    // Enter in any one-line field saves, as the save button would; so does Ctrl+S (Cmd+S).
    for (QLineEdit* edit : {_name, _issuer, static_cast<QLineEdit*>(_password), _secret, _websiteUrl, _folder})
        connect(edit, &QLineEdit::returnPressed, this, [this] { submit(); });
    // The shortcut answers while the focus is on this screen or on a child of it, not for a
    // control elsewhere in the window.
    auto* saveShortcut = new QShortcut(QKeySequence::Save, this);
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this, [this] { submit(); });

    rebuildCustomFields();
    // The card was made with an empty list in the initialiser list, before the passkeys had been
    // read.
    _passkeyCard->setPasskeys(_passkeys);
    RetranslateHook::install(this);
}

// After this body the members are destroyed, _folderField among them, and the child widgets go
// later still, in the QWidget destructor. A signal sent in between would run a slot on members
// that no longer exist.
TotpEditScreen::~TotpEditScreen()
{
    // The fields go after this object's own part: their last signals (the password field
    // wipes itself, the focus moves) must not reach it.
    qApp->disconnect(this);
    for (QLineEdit* edit : {_name, _issuer, static_cast<QLineEdit*>(_password), _secret, _websiteUrl, _folder})
        edit->disconnect(this);
}

// Makes either the close button (dialog) or the back button (page), so code that uses _close or
// _back must test for null. Both lead to handlePop, and unsaved input is asked about whichever one
// is pressed.
QWidget* TotpEditScreen::buildTopBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("totp_edit_top_bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    _title->setObjectName(QStringLiteral("totp_edit_title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    if (_isDialog) {
        row->addSpacing(8);
        row->addWidget(_title, 1);
        _close = FormFieldBox::iconButton(AppIcon::Close, QString());
        _close->setObjectName(QStringLiteral("btn_editor_close"));
        row->addWidget(_close);
        connect(_close, &QToolButton::clicked, this, [this] { handlePop(); });
    } else {
        _back = FormFieldBox::iconButton(AppIcon::ArrowBack, QString());
        _back->setObjectName(QStringLiteral("btn_editor_back"));
        row->addWidget(_back);
        _title->setAlignment(Qt::AlignCenter);
        row->addWidget(_title, 1);
        // Balances the back button so the title sits in the middle.
        row->addSpacing(_back->sizeHint().width());
        connect(_back, &QToolButton::clicked, this, [this] { handlePop(); });
    }
    return bar;
}

// Lays out the preview but leaves it blank: refreshHeader fills in the brand, both texts and the
// pencil, and has to run before the header shows anything.
QWidget* TotpEditScreen::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("editor_header_preview"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 4, 4, 8);
    row->setSpacing(14);
    _avatar->setObjectName(QStringLiteral("editor_icon_avatar"));
    _avatar->setAutoRaise(true);
    _avatar->setCursor(Qt::PointingHandCursor);
    _avatar->setFocusPolicy(Qt::TabFocus);
    // The button is 60 wide around a tile of 52 in its top left corner. The pencil disc covers 38
    // to 58 both ways, so it overlaps the tile's lower right corner and sticks out by 6.
    const int side = avatarSize + 8;
    _avatar->setFixedSize(side, side);
    _avatarTile = new BrandIconWidget(BrandInfo{}, avatarSize, 12, _avatar);
    _avatarTile->move(0, 0);
    // The pencil disc says the avatar opens the icon picker.
    _avatarPencil = new QLabel(_avatar);
    // The label lies on top of the button and would otherwise take the clicks meant for it.
    _avatarPencil->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatarPencil->setGeometry(side - 22, side - 22, 20, 20);
    row->addWidget(_avatar);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _headerTitle->setObjectName(QStringLiteral("editor_header_title"));
    _headerTitle->setFont(AppFonts::ui(17, QFont::Bold));
    // With the Ignored policy a long title does not ask for its full width; the label shortens the
    // text instead of widening the form.
    _headerTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _headerSubtitle->setObjectName(QStringLiteral("editor_header_subtitle"));
    _headerSubtitle->setFont(AppFonts::ui(13));
    _headerSubtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addStretch();
    texts->addWidget(_headerTitle);
    texts->addWidget(_headerSubtitle);
    texts->addStretch();
    row->addLayout(texts, 1);
    return header;
}

// Wraps the line edit in a box and adds it to the body at once, so the order of the calls is the
// order of the fields. The label and the placeholder come later, from retranslate.
FormFieldBox* TotpEditScreen::buildTextField(QLineEdit* edit, const char* objectName, AppIcon icon)
{
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setFont(AppFonts::ui(15.5));
    auto* box = new FormFieldBox(edit);
    box->setPrefixIcon(icon);
    _body->addItem(box);
    return box;
}

// The notes are not edited in place: the box is clickable and opens a dialog. The label holds a
// one-line rendering, so the real text must be read from _notes.
void TotpEditScreen::buildNotesField()
{
    _notesValue->setObjectName(QStringLiteral("notes_value"));
    _notesValue->setFont(AppFonts::ui(15.5));
    _notesValue->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _notesBox = new FormFieldBox(_notesValue);
    _notesBox->setObjectName(QStringLiteral("open_notes_button"));
    _notesBox->setPrefixIcon(AppIcon::Notes);
    auto* pencil = new QLabel;
    pencil->setPixmap(AppIcons::icon(AppIcon::Edit, AppColors::of(this, AppColorRole::Accent), 18).pixmap(18, 18));
    pencil->setContentsMargins(6, 0, 8, 0);
    _notesBox->addSuffix(pencil);
    _notesBox->setClickable(true);
    _body->addItem(_notesBox);
}

// Throws all rows away and makes them anew from _customFields. Each row carries its index in its
// object name and in its click handler, so this must run after every change to the list, or a
// click would edit the wrong field.
void TotpEditScreen::rebuildCustomFields()
{
    // takeAt hands over the layout item, and deleting that does not delete its widget, hence the
    // two deletes. On an empty column it returns null, which ends the loop.
    while (QLayoutItem* item = _customFieldsColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations texts = AppLocalizations::of(this);
    for (int index = 0; index < _customFields.size(); ++index) {
        // A copy, because the click handler keeps the field for as long as the row exists while
        // the list may change.
        const VaultCustomField field = _customFields.at(index);
        auto* value = new ElidedLabel;
        QFont font = AppFonts::ui(15.5);
        QString shown;
        if (field.type() == VaultCustomFieldType::hidden) {
            // Eight bullets whatever the value is, so the row does not give away its length or
            // whether it is empty.
            shown = QString(8, QChar(0x2022));
            font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        } else if (field.value().isEmpty()) {
            shown = texts.emptyValue();
        } else {
            // The row has a single line, so line breaks become spaces. The replacement works on a
            // copy and the stored value keeps its breaks.
            shown = QString(field.value()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        value->setFont(font);
        value->setFullText(shown);
        auto* row = new FormFieldBox(value);
        row->setObjectName(QStringLiteral("custom_field_item_") + QString::number(index));
        row->setLabel(field.name());
        row->setPrefixIcon(fieldTypeIcon(field.type()));
        row->setClickable(true);
        connect(row, &FormFieldBox::clicked, this, [this, field, index] { openCustomFieldDialog(field, index); });
        _customFieldsColumn->addWidget(row);
    }
    _addCustomField->setLabel(texts.addCustomField());
}

// Entries are matched by credentialId, and an id that is not held changes nothing. The shorter
// list differs from the initial record's, so hasChanges then reports it and leaving asks first.
void TotpEditScreen::removePasskey(const PasskeyCredential& passkey)
{
    // Dropped from the working copy only; the store changes when the record is saved.
    _passkeys.removeIf([&](const PasskeyCredential& held) { return held.credentialId == passkey.credentialId; });
    _passkeyCard->setPasskeys(_passkeys);
}

// Null when there are no existing folders, since the folder field then has no list.
FolderSuggestionPanel* TotpEditScreen::folderPanel() const
{
    return _folderField->panel();
}

// The texts are passed on as they stand in the fields, blanks included; trimming is left to
// TotpEditRules.
TotpEditValues TotpEditScreen::values() const
{
    TotpEditValues v;
    v.name = _name->text();
    v.issuer = _issuer->text();
    v.password = _password->text();
    v.secret = _secret->text();
    v.websiteUrl = _websiteUrl->text();
    v.folder = _folder->text();
    v.notes = _notes;
    v.customFields = _customFields;
    v.passkeys = _passkeys;
    v.iconKey = _customIconKey;
    v.digits = _digits;
    v.period = _period;
    v.algorithm = _algorithm;
    return v;
}

bool TotpEditScreen::hasChanges() const
{
    return TotpEditRules::hasChanges(_initialRecord, values());
}

void TotpEditScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(isEditMode() ? texts.editCredentialTitle() : texts.addCredentialTitle());
    if (_back)
        _back->setToolTip(texts.back());
    if (_close)
        _close->setToolTip(texts.close());
    _nameBox->setLabel(texts.accountNameRequired());
    _name->setPlaceholderText(texts.accountNameHint());
    _issuerBox->setLabel(texts.serviceProvider());
    _issuer->setPlaceholderText(texts.serviceProviderHint());
    _passwordBox->setLabel(texts.accountPassword());
    _password->setPlaceholderText(texts.accountPasswordHint());
    _generate->setToolTip(texts.usePasswordGenerator());
    _secretBox->setLabel(texts.secretKey());
    _secret->setPlaceholderText(texts.secretKeyHint());
    _advanced->setToolTip(texts.totpAdvancedDialogTitle());
    _websiteBox->setLabel(texts.websiteUrl());
    _websiteUrl->setPlaceholderText(texts.websiteUrlHint());
    _folderField->retranslate();
    _notesBox->setLabel(texts.secureNotes());
    _save->setLabel(isEditMode() ? texts.saveChanges() : texts.addCredential());
    _save->setAccessibleName(isEditMode() ? texts.saveChanges() : texts.addCredential());
    // An error that is showing is worded anew in the current language. A box without one stays
    // without, so a change of language does not validate the form.
    if (_nameBox->error())
        _nameBox->setError(texts.accountNameEmptyError());
    if (_secretBox->error())
        _secretBox->setError(texts.secretKeyInvalid());
    // The rows hold translated text, such as the one for an empty value, and are therefore made
    // again rather than patched.
    rebuildCustomFields();
    refreshHeader();
    refreshNotesRow();
}

// Also called by hand after the dialogs that change a member, since no line edit signals those
// changes.
void TotpEditScreen::onFieldChanged()
{
    // Consent to an unusual address holds for one exact text. After "router" was accepted, a blank
    // added at the end keeps the consent, while "router2" drops it, and going back to "router"
    // asks again.
    const QString website = _websiteUrl->text().trimmed();
    if (_acceptedInvalidUrl && *_acceptedInvalidUrl != website)
        _acceptedInvalidUrl.reset();
    refreshHeader();
    refreshNotesRow();
}

void TotpEditScreen::refreshHeader()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const QString issuer = _issuer->text().trimmed();
    const QString name = _name->text().trimmed();
    const QString website = _websiteUrl->text().trimmed();
    const QString folder = _folder->text().trimmed();
    const QString iconKey = _customIconKey.value_or(QString()).trimmed();
    // No trimming is needed here, unlike in the rules' helper: the texts it gets were trimmed
    // above.
    const auto noneWhenEmpty = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    const BrandInfo brand = BrandHelper::resolve(noneWhenEmpty(issuer), name.isEmpty() ? texts.newAccount() : name,
                                                 noneWhenEmpty(iconKey), noneWhenEmpty(website),
                                                 noneWhenEmpty(folder));
    _avatarTile->setBrand(brand);
    const bool dark = AppColors::isDark(palette());
    // The disc is drawn in real pixels to stay sharp: at a ratio of 2 the pixmap has 40 by 40
    // pixels and is still addressed as 20 by 20.
    const qreal dpr = devicePixelRatioF();
    QPixmap pencil(QSize(20, 20) * dpr);
    pencil.setDevicePixelRatio(dpr);
    pencil.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is still being painted on.
        QPainter painter(&pencil);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::color(AppColorRole::Accent, dark));
        painter.drawEllipse(QRectF(0, 0, 20, 20));
        // A 12 wide icon in a 20 wide disc leaves 4 on each side.
        AppIcons::paint(painter, AppIcon::Edit, QRectF(4, 4, 12, 12), AppColors::color(AppColorRole::OnAccent, dark));
    }
    _avatarPencil->setPixmap(pencil);

    // The title falls back from issuer to name to a fixed text. With no issuer and the name "Bob"
    // both lines read "Bob".
    const QString title = !issuer.isEmpty() ? issuer : !name.isEmpty() ? name : texts.serviceProvider();
    const QString subtitle = !name.isEmpty() ? name : texts.accountNamePlaceholder();
    _headerTitle->setFullText(title);
    _headerSubtitle->setFullText(subtitle);
}

// The colour is set in both branches because the label keeps its palette: without the second one,
// notes written after the placeholder was shown would stay muted.
void TotpEditScreen::refreshNotesRow()
{
    QPalette pal = _notesValue->palette();
    QString shown;
    if (_notes.trimmed().isEmpty()) {
        shown = AppLocalizations::of(this).notesPlaceholder();
        pal.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
    } else {
        shown = QString(_notes).replace(QLatin1Char('\n'), QStringLiteral("  "));
        pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    }
    _notesValue->setPalette(pal);
    _notesValue->setFullText(shown);
}

// The task's result is dropped on purpose: confirmInvalidUrlIfNeeded itself either remembers the
// consent or brings the focus back to the field. `now` is null when no widget of the application
// has the focus.
void TotpEditScreen::onFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move to another control of this editor asks: a layer opening above it, or the
    // window losing the focus, does not. A click on a row that opens a layer (notes, icon)
    // first hands the focus to the screen itself (the nearest widget that takes a click's
    // focus), so the screen is not such a control either.
    if (old == _websiteUrl && now && now != _websiteUrl && now != this && isAncestorOf(now) && !_isClosing)
        confirmInvalidUrlIfNeeded();
}

void TotpEditScreen::focusInitialField()
{
    // The account name is the one required field and the first of the form: typing starts
    // there whether it is still empty or holds a draft's name.
    _name->setFocus(Qt::OtherFocusReason);
}

// An Escape that the focused field did not use arrives here. Accepting it keeps it from travelling
// on to the parents, and handlePop's guards hold it to one question if the layer reports an Escape
// as well.
void TotpEditScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        handlePop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TotpEditScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The suggestion list is not part of the form's layout, so it has to be told when the field
    // may have moved.
    _folderField->reposition();
}

void TotpEditScreen::finish(std::optional<TotpRecord> result)
{
    // Set before anything else: closing the list and the layer can move the focus, and
    // onFocusChanged must not open a URL notice on the way out.
    _isClosing = true;
    _folderField->close();
    // The closer is moved into a local before the call because it ends the layer this screen sits
    // in. No member is used after it.
    if (auto closer = std::move(_closer))
        closer(std::move(result));
}

// The common way out for Escape and for the close and back buttons. While the question is open or
// the screen is closing, a further request does nothing, so questions do not pile up.
QCoro::Task<void> TotpEditScreen::handlePop()
{
    if (_isClosing || _isDiscardDialogOpen)
        co_return;
    if (!hasChanges()) {
        finish(std::nullopt);
        co_return;
    }
    QPointer<TotpEditScreen> self(this);
    _isDiscardDialogOpen = true;
    bool discard = false;
    // A question that fails counts as "keep editing", so an error does not cost the user's input.
    try {
        auto ask = showDiscardChangesDialog();
        discard = co_await std::move(ask);
    } catch (...) {
        discard = false;
    }
    // The screen may have been destroyed during the wait, so this test comes before the flag below
    // is written.
    if (!self)
        co_return;
    _isDiscardDialogOpen = false;
    // The editor may have finished in another way while the question was open; the second test
    // keeps it from finishing twice.
    if (discard && !_isClosing)
        finish(std::nullopt);
}

// The discard button carries true and the other one false. A question that ends without an answer
// also gives false, so the form stays open.
QCoro::Task<bool> TotpEditScreen::showDiscardChangesDialog()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    Question question;
    question.objectName = QStringLiteral("discard_changes_dialog");
    question.icon = AppIcon::EditOff;
    question.title = Question::fixed(texts.discardChangesTitle());
    question.message = Question::fixed(texts.discardChangesMsg());
    question.look = Question::Look::Badge;
    question.overWindow = true;
    question.answers = {{Question::fixed(texts.discardChanges()), QStringLiteral("btn_discard_changes"),
                         AppButton::Variant::Outlined, true},
                        {Question::fixed(texts.keepEditing()), QStringLiteral("btn_keep_editing"),
                         AppButton::Variant::Info, false, true}};
    auto task = QuestionDialog::ask(this, std::move(question));
    const std::optional<bool> answer = co_await std::move(task);
    co_return answer.value_or(false);
}

// Gives true when the address may stay as it is: blank, navigable, or accepted earlier or just
// now. A focus move passes no text and the field is read; a save passes the text it has checked.
QCoro::Task<bool> TotpEditScreen::confirmInvalidUrlIfNeeded(std::optional<QString> specificUrl)
{
    const QString url = specificUrl.value_or(_websiteUrl->text()).trimmed();
    if (url.isEmpty() || UrlUtils::isNavigableWebUrl(url) || (_acceptedInvalidUrl && *_acceptedInvalidUrl == url))
        co_return true;
    // One notice is already up, as when a save follows a focus move. The answer is false rather
    // than a second notice, so that save stops and has to be started again.
    if (_isUrlNoticeOpen)
        co_return false;
    QPointer<TotpEditScreen> self(this);
    _isUrlNoticeOpen = true;
    const AppLocalizations texts = AppLocalizations::of(this);
    Question question;
    question.objectName = QStringLiteral("url_notice_dialog");
    question.icon = AppIcon::WarningTriangle;
    question.iconRole = AppColorRole::Warning;
    question.title = Question::fixed(texts.urlFormatNotice());
    question.message = Question::fixed(texts.invalidWebsiteUrlConfirmMsg(url));
    question.look = Question::Look::Badge;
    question.overWindow = true;
    question.answers = {
        {Question::fixed(texts.modify()), QStringLiteral("btn_url_modify"), AppButton::Variant::Outlined, false},
        {Question::fixed(texts.confirmSave()), QStringLiteral("btn_url_save_anyway"), AppButton::Variant::Primary,
         true}};
    // No value stands for a failed or unanswered notice and is treated like the choice to modify.
    std::optional<bool> answer;
    try {
        auto task = QuestionDialog::ask(this, std::move(question));
        answer = co_await std::move(task);
    } catch (...) {
        answer.reset();
    }
    if (!self)
        co_return false;
    _isUrlNoticeOpen = false;
    if (answer.value_or(false)) {
        // Stored in trimmed form, because onFieldChanged and needsUrlNotice compare it with
        // trimmed text.
        _acceptedInvalidUrl = url;
        co_return true;
    }
    // Back to the field for correcting it. This move enters the website field rather than leaving
    // it, so it raises no new notice, but leaving it again with the same text does.
    _websiteUrl->setFocus(Qt::OtherFocusReason);
    co_return false;
}

// Checks in a fixed order: name and secret together, then the address, which may suspend for a
// question, then the folder. The first failing step ends the save and leaves the form open with
// its input.
QCoro::Task<void> TotpEditScreen::submit()
{
    if (_isClosing)
        co_return;
    const TotpEditValues current = values();
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool nameMissing = TotpEditRules::isNameMissing(current);
    const bool secretRejected = TotpEditRules::isSecretRejected(_initialRecord, current);
    // Both errors are set on each attempt, and none clears an old one, so the form shows the
    // result of this attempt only.
    _nameBox->setError(nameMissing ? std::optional<QString>(texts.accountNameEmptyError()) : std::nullopt);
    _secretBox->setError(secretRejected ? std::optional<QString>(texts.secretKeyInvalid()) : std::nullopt);
    if (nameMissing || secretRejected) {
        // With both fields wrong the view scrolls to the name, the upper one of the two.
        if (nameMissing)
            _body->ensureWidgetVisible(_nameBox);
        else
            _body->ensureWidgetVisible(_secretBox);
        co_return;
    }

    if (TotpEditRules::needsUrlNotice(current.websiteUrl, _acceptedInvalidUrl)) {
        QPointer<TotpEditScreen> self(this);
        // The awaited call repeats the check and shows the notice. It gives false for "modify" as
        // well as when a notice was already open.
        auto ask = confirmInvalidUrlIfNeeded(current.websiteUrl.trimmed());
        const bool goOn = co_await std::move(ask);
        if (!self || !goOn)
            co_return;
    }

    // Read from the field again, as the wait above may have lasted a while. A folder picked from
    // the list is set past the field's validator, so this is where such a name is judged.
    if (TotpEditRules::isFolderRejected(_folder->text())) {
        AppToast::show(this, texts.folderNameInvalid());
        co_return;
    }
    // While this save waited for the notice, another path may already have finished the editor.
    if (_isClosing)
        co_return;
    finish(TotpEditRules::buildResult(_initialRecord, values(), _clock()));
}

QCoro::Task<void> TotpEditScreen::openPasswordGenerator()
{
    QPointer<TotpEditScreen> self(this);
    auto task = PasswordGeneratorSheet::show(this, _clipboard, _random, true);
    const std::optional<QString> password = co_await std::move(task);
    // A cancelled sheet and an empty password both leave the field as it was.
    if (!self || !password || password->isEmpty())
        co_return;
    _password->setText(*password);
    // Shown in clear so that the user can see what was generated. Setting the text has already run
    // onFieldChanged through its signal.
    _password->setRevealed(true);
}

QCoro::Task<void> TotpEditScreen::openNotesDialog()
{
    QPointer<TotpEditScreen> self(this);
    auto task = NoteEditDialog::show(this, _notes);
    const std::optional<QString> notes = co_await std::move(task);
    if (!self || !notes)
        co_return;
    // An empty text is a valid result here and clears the notes; none means the dialog was left
    // without saving.
    _notes = *notes;
    onFieldChanged();
}

// `index` says where the result goes and `field` what the dialog starts with. Both come from the
// clicked row, or both are absent for a new field.
QCoro::Task<void> TotpEditScreen::openCustomFieldDialog(std::optional<VaultCustomField> field, std::optional<int> index)
{
    QPointer<TotpEditScreen> self(this);
    auto task = CustomFieldEditDialog::show(this, std::move(field));
    const std::optional<CustomFieldEditResult> result = co_await std::move(task);
    if (!self || !result)
        co_return;
    TotpEditRules::applyCustomFieldResult(_customFields, *result, index);
    rebuildCustomFields();
    onFieldChanged();
    // The focus goes where the user looks next: the field just added or edited (scrolled into
    // view), or after a deletion the button that adds one.
    QWidget* next = _addCustomField;
    // An edit of index 1 looks for row 1; a new field makes a list of 4 from 3 and looks for row
    // 3, the last. The lookup works because the rows were rebuilt just above and the old ones
    // deleted at once, so each name exists once.
    if (result->action == CustomFieldEditAction::save && !_customFields.isEmpty()) {
        const int shown = index && *index < _customFields.size() ? *index : int(_customFields.size()) - 1;
        if (auto* row = findChild<QWidget*>(QStringLiteral("custom_field_item_") + QString::number(shown)))
            next = row;
    }
    focusOnceLayersClose(next);
}

void TotpEditScreen::focusOnceLayersClose(QWidget* control)
{
    // The closing dialog's layer hands the focus back to where it was when it opened; the
    // new place is taken once the layer has gone.
    OverlayHost* host = OverlayHost::of(this);
    // The layer that holds this editor; when it is the topmost one again, the layers above it have
    // closed.
    OverlayLayer* own = OverlayLayer::of(this);
    // A later rebuild may delete the row while this waits, and the guarded pointer then turns
    // null.
    QPointer<QWidget> target(control);
    if (!host || host->topLayer() == own) {
        control->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The handler has to cut its own connection, but the handle exists only after connect returns.
    // Both sides therefore share this object, which is filled in once the connection is made.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(host, &OverlayHost::layersChanged, this, [host, own, target, waiting] {
        // The signal may also come while other layers are still above the editor; the connection
        // then stays for the next one.
        if (host->topLayer() != own)
            return;
        // Once is enough: otherwise each later change of layers would pull the focus back to this
        // control.
        QObject::disconnect(*waiting);
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<void> TotpEditScreen::pickCustomIcon()
{
    QPointer<TotpEditScreen> self(this);
    auto task = IconPickerSheet::show(this, _customIconKey);
    const std::optional<QString> key = co_await std::move(task);
    // None means that the sheet was closed without a choice, and the present icon stays.
    if (!self || !key)
        co_return;
    // The empty key stands for automatic detection.
    _customIconKey = *key;
    // The icon key shows in the header alone, so the notes row needs no refresh.
    refreshHeader();
}

QCoro::Task<void> TotpEditScreen::handleOpenAdvancedConfig()
{
    QPointer<TotpEditScreen> self(this);
    // The warning comes before the settings until it has been confirmed once in this editor.
    // Cancelling leaves the flag unset, so the next press warns again.
    if (!_advancedNoticeAccepted) {
        const AppLocalizations texts = AppLocalizations::of(this);
        Question question;
        question.objectName = QStringLiteral("advanced_notice_dialog");
        question.icon = AppIcon::WarningTriangle;
        question.title = Question::fixed(texts.totpAdvancedWarningTitle());
        question.message = Question::fixed(texts.totpAdvancedWarningMsg());
        question.look = Question::Look::Badge;
        question.overWindow = true;
        question.answers = {{Question::fixed(texts.cancel()), QStringLiteral("btn_advanced_notice_cancel"),
                             AppButton::Variant::Outlined, false},
                            {Question::fixed(texts.confirm()), QStringLiteral("btn_advanced_notice_confirm"),
                             AppButton::Variant::Primary, true}};
        auto ask = QuestionDialog::ask(this, std::move(question));
        const std::optional<bool> confirmed = co_await std::move(ask);
        if (!self || !confirmed.value_or(false))
            co_return;
        _advancedNoticeAccepted = true;
    }
    // Filled after the wait for the warning, so the dialog starts from the values held at that
    // moment.
    TotpAdvancedConfig current;
    current.algorithm = _algorithm;
    current.digits = _digits;
    current.period = _period;
    auto task = TotpAdvancedConfigDialog::show(this, current);
    const std::optional<TotpAdvancedConfig> chosen = co_await std::move(task);
    if (!self || !chosen)
        co_return;
    // The three settings are taken over together and stay in the members; the record receives them
    // through values() when the user saves.
    _algorithm = chosen->algorithm;
    _digits = chosen->digits;
    _period = chosen->period;
    onFieldChanged();
}
