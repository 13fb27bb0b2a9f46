/*
 * Builds the value rows of one record and keeps them in step with the view's RecordViewState. Rows
 * are created only for values the record has, and the pointers of the others stay null, which the
 * later methods test. The view calls addLeadingRows() first and addTrailingRows() last, since the
 * latter ends with the retranslate() that gives the rows their captions and marks. Clicks go to
 * the state, which copies, reveals or opens; the view then has to call syncMarks() for the rows to
 * show the result.
 */
#include "features/records/record_value_rows.h"

#include "core/localization/app_localizations.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/url_utils.h"
#include "features/records/passkey_section_card.h"
#include "features/records/record_field_row.h"
#include "features/records/record_notes_box.h"
#include "features/records/record_view_state.h"
#include "widgets/copy_mark_button.h"
#include "widgets/tap_area.h"

#include <QVBoxLayout>

using Mark = RecordViewState::Mark;

RecordValueRows::RecordValueRows(TotpRecord record, TotpClockTicker* ticker, RecordViewState* state,
                                 TotpCodeStrip::Style style, QWidget* view)
    : QObject(view), _record(std::move(record)), _ticker(ticker), _state(state), _style(style), _view(view)
{
}

void RecordValueRows::addLeadingRows(QVBoxLayout* layout)
{
    _accountRow = new RecordFieldRow(AppIcon::Person, QStringLiteral("account"));
    _accountRow->setValue(RecordViewState::accountOf(_record));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The same holds for the other click handlers here.
    connect(_accountRow->tapArea(), &QAbstractButton::clicked, this, [this] { copyAccount(); });
    connect(_accountRow->copyButton(), &QAbstractButton::clicked, this, [this] { copyAccount(); });
    layout->addWidget(_accountRow);

    // A password of blanks only gets no row. The trimming serves this test alone; the row shows
    // and copies the password as stored. Its value is not set here, because syncMarks() decides
    // between masked and plain.
    if (_record.password() && !_record.password()->trimmed().isEmpty()) {
        _passwordRow = new RecordFieldRow(AppIcon::EyeOff, QStringLiteral("password"));
        connect(_passwordRow->tapArea(), &QAbstractButton::clicked, _state, &RecordViewState::togglePasswordReveal);
        connect(_passwordRow->copyButton(), &QAbstractButton::clicked, this, [this] { copyPassword(); });
        layout->addWidget(_passwordRow);
    }

    if (_record.hasTotp()) {
        _codeStrip = new TotpCodeStrip(_style, _ticker, _state);
        _codeStrip->setRecord(_record);
        connect(_codeStrip, &TotpCodeStrip::revealToggleRequested, _state, &RecordViewState::toggleReveal);
        connect(_codeStrip, &TotpCodeStrip::copyRequested, this, [this] { copyCode(); });
        layout->addWidget(_codeStrip);
    }

    if (_record.hasWebsiteUrl()) {
        const QString url = *_record.websiteUrl();
        // Decided once for the row, so the link colour and what a tap does cannot disagree.
        const bool navigable = UrlUtils::isNavigableWebUrl(url);
        _urlRow = new RecordFieldRow(AppIcon::Globe, QStringLiteral("url"));
        _urlRow->setValue(url);
        _urlRow->setLinkStyle(navigable);
        connect(_urlRow->tapArea(), &QAbstractButton::clicked, this, [this, url, navigable] {
            if (navigable)
                openUrl(url);
            else
                copyUrl(url);
        });
        // On an address that opens, a tap is taken by the browser, so the long press offers the
        // copy there too.
        connect(_urlRow->tapArea(), &TapArea::longPressed, this, [this, url] { copyUrl(url); });
        connect(_urlRow->copyButton(), &QAbstractButton::clicked, this, [this, url] { copyUrl(url); });
        layout->addWidget(_urlRow);
    }
}

void RecordValueRows::addTrailingRows(QVBoxLayout* layout)
{
    if (_record.hasPasskeys())
        layout->addWidget(new PasskeySectionCard(_record.passkeys()));
    if (_record.hasNotes()) {
        _notesBox = new RecordNotesBox(*_record.notes());
        connect(_notesBox, &RecordNotesBox::copyRequested, this, [this] { copyNotes(); });
        layout->addWidget(_notesBox);
    }
    retranslate();
}

// Sets the captions and copy texts again for the view's language, then refreshes the marks. Safe
// to repeat: it adds no widgets or connections.
void RecordValueRows::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(_view);
    if (_accountRow) {
        _accountRow->setCaption(texts.account());
        _accountRow->copyButton()->setTexts(texts.copy(), texts.copied());
    }
    if (_passwordRow) {
        // The card says "Password" / "密码"; the panel names it the account's password.
        _passwordRow->setCaption(_style == TotpCodeStrip::Style::card ? texts.password() : texts.accountPassword());
        _passwordRow->copyButton()->setTexts(texts.copy(), texts.copied());
    }
    if (_urlRow) {
        _urlRow->setCaption(texts.websiteUrl());
        _urlRow->copyButton()->setTexts(texts.copy(), texts.copied());
    }
    syncMarks();
}

// Brings the rows to the state's current marks and password reveal. The code strip is left out, as
// it was given the state itself.
void RecordValueRows::syncMarks()
{
    if (_accountRow)
        _accountRow->copyButton()->setCopied(_state->isMarked(Mark::account));
    if (_passwordRow) {
        const bool revealed = _state->isPasswordRevealed();
        _passwordRow->setIcon(revealed ? AppIcon::Eye : AppIcon::EyeOff);
        // The mask has a fixed six characters, so a password of 4 and one of 20 look alike and the
        // length stays hidden. The dereference relies on the row existing only when the record has
        // a password.
        _passwordRow->setValue(revealed ? *_record.password() : QStringLiteral("******"));
        _passwordRow->setValueLetterSpacing(revealed ? 0 : 2, !revealed);
        _passwordRow->copyButton()->setCopied(_state->isMarked(Mark::password));
    }
    if (_urlRow)
        _urlRow->copyButton()->setCopied(_state->isMarked(Mark::url));
    if (_notesBox)
        _notesBox->setCopied(_state->isMarked(Mark::notes));
}

QCoro::Task<void> RecordValueRows::copyCode()
{
    // A record without a TOTP part has no strip, and so no code to copy.
    if (!_codeStrip)
        co_return;
    // Takes the code the strip holds at this moment, so the copy matches the strip even if the
    // period ends during the write.
    auto copy = _state->copyCode(_view, _record, _codeStrip->currentCode());
    co_await std::move(copy);
}

QCoro::Task<void> RecordValueRows::copyPassword()
{
    auto copy = _state->copyPassword(_view, _record);
    co_await std::move(copy);
}

QCoro::Task<void> RecordValueRows::copyAccount()
{
    auto copy = _state->copyAccount(_view, _record);
    co_await std::move(copy);
}

// Takes the text by value: the coroutine may outlive the click handler whose string it was given.
// No member is touched after the await.
QCoro::Task<void> RecordValueRows::copyUrl(QString text)
{
    auto copy = _state->copyUrl(_view, std::move(text));
    co_await std::move(copy);
}

QCoro::Task<void> RecordValueRows::copyNotes()
{
    auto copy = _state->copyNotes(_view, _record);
    co_await std::move(copy);
}

QCoro::Task<void> RecordValueRows::openUrl(QString text)
{
    auto open = _state->openUrl(_view, std::move(text));
    co_await std::move(open);
}
