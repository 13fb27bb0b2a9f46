/*
 * A card widget that shows one record with its current code and passes clicks on to callbacks. The
 * constructor builds the whole card collapsed; retranslate writes the texts that depend on the
 * language or the record, and setRecord runs it again after a change. The code has its own path:
 * the ticker's signal calls tick, which computes the text anew. The card changes no record itself,
 * it only calls the matching callback in Actions.
 */
#include "features/home/pending_record_card.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/totp_clock_ticker.h"
#include "core/utils/totp_code.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/dialog_card.h"
#include "widgets/retranslate_hook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

PendingRecordCard::PendingRecordCard(TotpRecord record, TotpClockTicker* ticker, Actions actions, QWidget* parent)
    : QWidget(parent), _record(std::move(record)), _ticker(ticker), _actions(std::move(actions)),
      _card(new DialogCard), _title(new QLabel), _subtitle(new QLabel), _code(new QLabel), _note(new QLabel),
      _buttons(new QWidget), _copy(new AppButton(AppButton::Variant::Link)),
      _edit(new AppButton(AppButton::Variant::Link)), _pin(new AppButton(AppButton::Variant::Link)),
      _archive(new AppButton(AppButton::Variant::Link)), _delete(new AppButton(AppButton::Variant::Link))
{
    // Named once, from the id the card is built with; setRecord does not rename it.
    setObjectName(QStringLiteral("record_card_") + QString::number(_record.id()));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    // The space below the card belongs to this widget, so rect() includes it and a click there
    // counts as a tap.
    layout->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(_card);
    _card->setPadding(QMargins(14, 12, 14, 12));
    _card->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    // QLabel otherwise guesses the format, and a title that contains markup would be rendered
    // instead of shown as typed.
    for (QLabel* label : {_title, _subtitle, _note})
        label->setTextFormat(Qt::PlainText);
    QPalette muted = _subtitle->palette();
    muted.setColor(QPalette::WindowText, AppColors::of(this, AppColorRole::MutedText));
    _subtitle->setPalette(muted);
    _note->setPalette(muted);
    texts->addWidget(_title);
    texts->addWidget(_subtitle);
    top->addLayout(texts, 1);
    _code->setObjectName(QStringLiteral("totp_code_box"));
    QFont codeFont = _code->font();
    codeFont.setPixelSize(20);
    codeFont.setBold(true);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    _code->setFont(codeFont);
    top->addWidget(_code);
    _card->body()->addLayout(top);

    // The buttons share one container, so setExpanded shows or hides them with a single call.
    auto* row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    _copy->setObjectName(QStringLiteral("btn_card_copy_code"));
    _edit->setObjectName(QStringLiteral("btn_card_edit"));
    _pin->setObjectName(QStringLiteral("btn_card_pin"));
    _archive->setObjectName(QStringLiteral("btn_card_archive"));
    _delete->setObjectName(QStringLiteral("btn_card_delete"));
    for (AppButton* button : {_copy, _edit, _pin, _archive, _delete}) {
        // Never narrower than the label.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    row->addStretch(1);
    _card->body()->addWidget(_buttons);
    _card->body()->addWidget(_note);
    // Must agree with _expanded starting as false: setExpanded(false) on a new card returns early
    // and would not hide them.
    _buttons->hide();
    _note->hide();

    // Takes a pointer to a member of Actions and reads the callback at click time. An unset
    // callback is skipped, as calling an empty std::function throws.
    const auto bind = [this](AppButton* button, std::function<void()> Actions::*member) {
        connect(button, &QPushButton::clicked, this, [this, member] {
            if (_actions.*member)
                (_actions.*member)();
        });
    };
    bind(_copy, &Actions::onCopy);
    bind(_edit, &Actions::onEdit);
    bind(_pin, &Actions::onToggleFavorite);
    bind(_archive, &Actions::onArchive);
    bind(_delete, &Actions::onDelete);
    if (_ticker)
        connect(_ticker, &TotpClockTicker::valueChanged, this, &PendingRecordCard::tick);
    RetranslateHook::install(this);
}

void PendingRecordCard::retranslate()
{
    _title->setText(_record.displayTitle());
    _subtitle->setText(_record.displaySubtitle());
    // A hidden label takes no room in the layout, so a card without a subtitle has no blank line.
    _subtitle->setVisible(!_subtitle->text().isEmpty());
    _copy->setLabel(AppLocaleState::pick(QStringLiteral("复制验证码"), QStringLiteral("Copy code")));
    _edit->setLabel(AppLocaleState::pick(QStringLiteral("编辑"), QStringLiteral("Edit")));
    _pin->setLabel(_record.isFavorite() ? AppLocaleState::pick(QStringLiteral("取消置顶"), QStringLiteral("Unpin"))
                                        : AppLocaleState::pick(QStringLiteral("置顶"), QStringLiteral("Pin")));
    _archive->setLabel(AppLocaleState::pick(QStringLiteral("归档"), QStringLiteral("Archive")));
    _delete->setLabel(AppLocalizations::of(this).delete_());
    _note->setText(AppLocaleState::pick(QStringLiteral("占位卡片：完整的记录卡片尚未接入"),
                                        QStringLiteral("Stand-in card: the full record card is not built in yet")));
    // Refreshes the code at once, so after setRecord the old record's code does not stay until the
    // next tick.
    tick();
}

void PendingRecordCard::setRecord(TotpRecord record)
{
    _record = std::move(record);
    retranslate();
}

void PendingRecordCard::setExpanded(bool expanded)
{
    if (_expanded == expanded)
        return;
    _expanded = expanded;
    _buttons->setVisible(expanded);
    _note->setVisible(expanded);
    // Tells the parent's layout that the size hint has changed.
    updateGeometry();
}

// The text as displayed, seconds included, such as "123456  17s"; it is not the bare code.
QString PendingRecordCard::shownCode() const
{
    return _code->text();
}

void PendingRecordCard::tick()
{
    // Clearing matters when setRecord replaces a record that had a code with one that has none.
    if (!_record.hasTotp()) {
        _code->clear();
        return;
    }
    // One reading of the time serves both the code and the countdown, so they cannot fall on
    // different sides of a period change. Without a ticker the system clock is used.
    const QDateTime now = _ticker ? _ticker->value() : QDateTime::currentDateTime();
    const QString code = generateTotpCode(_record, now);
    const QString text = code + QStringLiteral("  ") + QString::number(remainingSecondsForPeriod(_record.period(), now))
        + QStringLiteral("s");
    // Skips the label update when a tick changes nothing, as with two ticks in the same second.
    if (_code->text() != text)
        _code->setText(text);
}

void PendingRecordCard::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // The widget that took the press also gets the release, even outside its area, so the position
    // is checked: dragging off the card before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _actions.onTap)
        _actions.onTap();
}
