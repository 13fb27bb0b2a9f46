/*
 * Shows the feedback form in an overlay layer, checks the text and sends it through
 * FeedbackOperations. show() waits for the layer to close and thanks the user only when the result
 * is true, which handleSubmit() pops after a successful send. A failed send keeps the form open
 * with its text and shows the error. The dialog can disappear while a send is running, so code
 * that resumes after an await checks a QPointer before touching it.
 */
#include "features/growth/feedback_dialog.h"

#include "config/app_config.h"
#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/telemetry/sentry_client.h"
#include "core/services/telemetry/sentry_tunnel_transport.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "features/growth/feedback_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_toast.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_card.h"
#include "widgets/discard_changes_question.h"
#include "widgets/form_field_box.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {
// These values go into _selectedType and are submitted; the chip captions come from the
// translations instead, so a change of language does not alter what is sent.
const QString complaintType = QStringLiteral("投诉");
const QString suggestionType = QStringLiteral("建议");

// True only when Sentry is enabled and the last event id differs from the placeholder for "no
// event". deviceInfo() and handleSubmit() both rely on it before using that id.
bool crashReferenceAvailable()
{
    return AppConfig::isSentryEnabled()
        && SentryClient::lastEventId() != QLatin1String(SentryTunnelTransport::emptyEventId);
}

// Tall enough for a line of Chinese with the room a line edit keeps above and below it (the box
// takes the editor's minimum height as it finds it).
QLineEdit* contactLine()
{
    auto* line = new QLineEdit;
    line->setMinimumHeight(30);
    return line;
}
} // namespace

QCoro::Task<void> FeedbackDialog::show(QWidget* context, FeedbackOperations* operations,
                                       ClipboardGuardService& clipboard)
{
    // The context widget may be destroyed while the dialog is open, so it is checked again before
    // the toast.
    QPointer<QWidget> owner(context);
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("feedback_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(480);
    options.barrierDismissible = false;
    auto* dialog = new FeedbackDialog(operations, clipboard);
    QPointer<FeedbackDialog> guarded(dialog);
    auto task = OverlayHost::show<bool>(context, dialog, std::move(options));
    // Escape closes it as the close button does, but asks first when something was typed; a
    // click outside does not close it.
    if (OverlayLayer* layer = guarded ? OverlayLayer::of(guarded) : nullptr) {
        // Set before the co_await below, because the code after that runs only once the dialog has
        // closed.
        layer->setDismissHandler([guarded](OverlayDismissReason reason) {
            if (guarded && reason == OverlayDismissReason::Escape)
                guarded->closeByEscape();
        });
    }
    const std::optional<bool> sent = co_await std::move(task);
    // Closing without a result counts as not sent, so Cancel and the close button bring no toast.
    if (sent.value_or(false) && owner)
        AppToast::showSuccess(owner, AppLocalizations::of(owner).feedbackThanks());
}

// Builds one line: system "Windows" with product version "11" gives "windows 11 / App v" and the
// version name, then " [CrashRef: id]" if a crash reference is available.
QString FeedbackDialog::deviceInfo()
{
    QString info = PlatformUtils::operatingSystem().toLower() + QLatin1Char(' ') + QSysInfo::productVersion()
        + QStringLiteral(" / App v") + QString::fromLatin1(AppConfig::versionName);
    if (crashReferenceAvailable())
        info += QStringLiteral(" [CrashRef: ") + SentryClient::lastEventId() + QLatin1Char(']');
    return info;
}

// The field boxes receive _content and _contact in the initializer list. Members are initialized
// in the order the class declares them, so each editor must stay declared before its box, or the
// box would get an uninitialized pointer.
FeedbackDialog::FeedbackDialog(FeedbackOperations* operations, ClipboardGuardService& clipboard, QWidget* parent)
    : QWidget(parent), _operations(operations), _clipboard(clipboard), _selectedType(complaintType), _card(new DialogCard),
      _email(new AppButton(AppButton::Variant::Link)), _error(new InlineMessage(InlineMessage::Kind::Error)),
      _typeLabel(new QLabel), _complaint(new ChoiceChip), _suggestion(new ChoiceChip), _content(new QPlainTextEdit),
      _contentBox(new FormFieldBox(_content)), _counter(new QLabel), _contact(contactLine()),
      _contactBox(new FormFieldBox(_contact)), _cancel(new AppButton(AppButton::Variant::Text)),
      _submit(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("feedback_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::EditNote);
    _card->setClosable(true);
    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });

    _email->setObjectName(QStringLiteral("btn_copy_support_email"));
    _email->setAppIcon(AppIcon::Copy, AppButton::IconPosition::Trailing);
    connect(_email, &QPushButton::clicked, this, &FeedbackDialog::copySupportEmail);
    auto* emailRow = new QHBoxLayout;
    emailRow->addWidget(_email);
    emailRow->addStretch(1);
    _card->body()->addLayout(emailRow);

    _error->setObjectName(QStringLiteral("feedback_error"));
    _error->showText(std::nullopt);
    _card->body()->addWidget(_error);

    _card->body()->addWidget(_typeLabel);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    _complaint->setObjectName(QStringLiteral("feedback_type_complaint"));
    _suggestion->setObjectName(QStringLiteral("feedback_type_suggestion"));
    // One choice: one Tab stop, the arrows choose.
    auto* types = new QButtonGroup(this);
    for (ChoiceChip* chip : {_complaint, _suggestion}) {
        chip->setCheckable(true);
        types->addButton(chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    // Must match the initial _selectedType. The checked state is only what the user sees;
    // handleSubmit() sends _selectedType, so each click handler below updates both.
    _complaint->setChecked(true);
    connect(_complaint, &QAbstractButton::clicked, this, [this] {
        _selectedType = complaintType;
        _complaint->setChecked(true);
        _suggestion->setChecked(false);
    });
    connect(_suggestion, &QAbstractButton::clicked, this, [this] {
        _selectedType = suggestionType;
        _suggestion->setChecked(true);
        _complaint->setChecked(false);
    });
    _card->body()->addLayout(chips);

    _content->setObjectName(QStringLiteral("feedback_content_field"));
    // Without this, Tab would type a tab character into the text and the keyboard could not move
    // on to the next control.
    _content->setTabChangesFocus(true);
    const int line = _content->fontMetrics().lineSpacing();
    // Between four and six lines plus 12 pixels: a line spacing of 20 gives a height from 92 to
    // 132.
    _content->setMinimumHeight(line * 4 + 12);
    _content->setMaximumHeight(line * 6 + 12);
    connect(_content, &QPlainTextEdit::textChanged, this, [this] {
        QString text = _content->toPlainText();
        // QPlainTextEdit has no length limit of its own, so the excess is cut after the change: a
        // paste that makes 620 characters leaves the first 500 and the counter shows "500/500".
        // The count includes surrounding spaces, which validate() ignores.
        if (text.size() > maxContentLength) {
            text.truncate(maxContentLength);
            // Keeps setPlainText() from emitting textChanged and entering this handler again.
            const QSignalBlocker block(_content);
            _content->setPlainText(text);
            // setPlainText() puts the cursor back at the start, so it is moved to the end for
            // typing to continue there.
            _content->moveCursor(QTextCursor::End);
        }
        _counter->setText(QString::number(text.size()) + QLatin1Char('/') + QString::number(maxContentLength));
        // No error appears while the user first types; after the first attempt to submit, it
        // follows each change.
        if (_validated)
            _contentBox->setError(validate());
    });
    _card->body()->addWidget(_contentBox);
    _counter->setObjectName(QStringLiteral("feedback_content_counter"));
    _counter->setAlignment(Qt::AlignRight);
    _counter->setText(QStringLiteral("0/") + QString::number(maxContentLength));
    _card->body()->addWidget(_counter);

    _contact->setObjectName(QStringLiteral("feedback_contact_field"));
    // Kept as the baseline for hasTypedText(), so a contact that was filled in for the user does
    // not count as typed.
    _initialContact = _operations ? _operations->initialContact() : QString();
    _contact->setText(_initialContact);
    _contactBox->setPrefixIcon(AppIcon::Person);
    _card->body()->addWidget(_contactBox);

    _cancel->setObjectName(QStringLiteral("btn_feedback_cancel"));
    _submit->setObjectName(QStringLiteral("btn_submit_feedback"));
    _card->addButton(_cancel, 0);
    _card->addButton(_submit, 0);
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    connect(_submit, &QPushButton::clicked, this, [this] { handleSubmit(); });
    // Enter in the contact field, the form's last, submits as the button does (not while it is
    // disabled).
    connect(_contact, &QLineEdit::returnPressed, _submit, &QAbstractButton::click);
    RetranslateHook::install(this);
}

void FeedbackDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.feedbackTitle());
    _email->setLabel(AppConfig::supportEmail());
    _typeLabel->setText(texts.feedbackType());
    _complaint->setText(texts.feedbackComplaint());
    _suggestion->setText(texts.feedbackSuggestion());
    _contentBox->setLabel(texts.feedbackDetails());
    _content->setPlaceholderText(texts.feedbackDetailsHint());
    _contactBox->setLabel(texts.contactOptional());
    _contact->setPlaceholderText(texts.contactHint());
    _cancel->setLabel(texts.cancel());
    _submit->setLabel(texts.submitFeedback());
    // The shown error is text in the previous language, so it is worked out again.
    if (_validated)
        _contentBox->setError(validate());
}

// Judges the trimmed text, the same form handleSubmit() sends: "  ab " counts as two characters
// and is too short, while "abc" passes.
std::optional<QString> FeedbackDialog::validate() const
{
    const QString text = _content->toPlainText().trimmed();
    const AppLocalizations texts = AppLocalizations::of(this);
    if (text.isEmpty())
        return texts.feedbackEmptyError();
    if (text.size() < 3)
        return texts.feedbackTooShortError();
    return std::nullopt;
}

// Decides whether Escape asks before closing. Spaces alone in the details do not count, but any
// difference from the prefilled contact does, including clearing it. The choice of type is not
// considered.
bool FeedbackDialog::hasTypedText() const
{
    return !_content->toPlainText().trimmed().isEmpty() || _contact->text() != _initialContact;
}

QCoro::Task<void> FeedbackDialog::closeByEscape()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    auto task = DiscardChangesQuestion::closeOrConfirm(this, hasTypedText(), QStringLiteral("discard_feedback_dialog"),
                                                       texts.discardFieldChangesTitle(), texts.discardFieldChangesMsg(),
                                                       QStringLiteral("btn_discard_feedback"));
    co_await std::move(task);
}

// Locks the form during a send and unlocks it after a failure. The card's close button is not in
// the list, so the dialog can still be closed while the request runs.
void FeedbackDialog::setBusy(bool busy)
{
    _busy = busy;
    for (QWidget* control : std::initializer_list<QWidget*>{_complaint, _suggestion, _content, _contact, _cancel, _submit})
        control->setEnabled(!busy);
    _submit->setLabel(busy ? QStringLiteral("…") : AppLocalizations::of(this).submitFeedback());
}

void FeedbackDialog::copySupportEmail()
{
    _clipboard.copyPlain(AppConfig::supportEmail());
    AppToast::show(this, AppLocalizations::of(this).officialEmailCopied());
}

// Validates, sends, then closes with true. _busy stops a second submission during the first, and
// _validated stays set so that later edits refresh the error.
QCoro::Task<void> FeedbackDialog::handleSubmit()
{
    if (_busy || !_operations)
        co_return;
    _validated = true;
    const std::optional<QString> invalid = validate();
    _contentBox->setError(invalid);
    if (invalid)
        co_return;
    setBusy(true);
    _error->showText(std::nullopt);
    // Copied before the first co_await: the Sentry report further down needs both texts even if
    // the dialog and its fields are gone by then.
    const QString content = _content->toPlainText().trimmed();
    const QString contact = _contact->text().trimmed();
    QPointer<FeedbackDialog> self(this);
    std::optional<QString> failure;
    try {
        auto send = _operations->submitFeedback(contact, content, deviceInfo(), _selectedType);
        co_await std::move(send);
    } catch (...) {
        failure = ErrorText::of(std::current_exception());
    }
    if (failure) {
        // With the dialog gone there is nowhere to show the error, and setBusy() would touch
        // deleted widgets.
        if (!self)
            co_return;
        QString text = *failure;
        // The longer prefix goes first because it contains the shorter one: "ApiException:
        // timeout" becomes "timeout", whereas the opposite order would leave "Apitimeout".
        text.remove(QStringLiteral("ApiException: "));
        text.remove(QStringLiteral("Exception: "));
        setBusy(false);
        _error->showText(text);
        co_return;
    }
    // Reached only after a successful send. It uses locals and static calls but no members, so it
    // does not need the dialog to exist.
    if (crashReferenceAvailable()) {
        try {
            auto report = SentryClient::captureUserFeedback(SentryClient::lastEventId(), content,
                                                            contact.contains(QLatin1Char('@')) ? contact : QString(),
                                                            contact);
            co_await std::move(report);
        } catch (...) {
        }
    }
    // Checked again because the dialog may have been closed during either await; the true result
    // makes show() display the thanks.
    if (self)
        OverlayLayer::pop(self, true);
}
