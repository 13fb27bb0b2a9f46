/*
 * Draws a record as a header strip on a painted frame and, in the one-pane list, hangs the full
 * rows below it. The header is built once and afterwards only refilled, while the body is deleted
 * and built again whenever the record or the expanded flag changes. The view state belongs to the
 * card and not to the body, so it outlives those rebuilds, and its changed signal comes back
 * through syncMarks. The secondary click on the header, the press and context menu events and the
 * more button all end in showActionMenu, which lets one menu through at a time.
 */
#include "features/records/totp_record_card.h"

#include "core/localization/app_localizations.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/brand/brand_helper.h"
#include "core/utils/url_utils.h"
#include "features/records/passkey_section_card.h"
#include "features/records/record_field_row.h"
#include "features/records/record_value_rows.h"
#include "features/records/record_view_state.h"
#include "features/records/totp_action_menu_sheet.h"
#include "features/records/totp_code_strip.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icon_view.h"
#include "widgets/brand_icon_widget.h"
#include "widgets/copy_mark_button.h"
#include "widgets/elided_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/selection_mark_painter.h"
#include "widgets/tap_area.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

using Mark = RecordViewState::Mark;

// The header comes first because buildBody appends below it and changes its corners. The view
// state is a child of the card, so Qt deletes it with the card.
TotpRecordCard::TotpRecordCard(TotpRecord record, TotpClockTicker* clockTicker, ClipboardGuardService& clipboard,
                               RecordCallbacks callbacks, Options options, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _record(std::move(record)), _ticker(clockTicker), _callbacks(std::move(callbacks)),
      _options(options), _onTap(std::move(onTap)), _state(new RecordViewState(clipboard, this))
{
    setObjectName(QStringLiteral("totp_record_card_") + QString::number(_record.id()));
    const QMargins margin = _options.margin.value_or(QMargins(16, 6, 16, 6));
    _column = new QVBoxLayout(this);
    // The frame is painted inside the margin; the content sits inside the frame.
    _column->setContentsMargins(margin.left() + 1, margin.top() + 1, margin.right() + 1, margin.bottom() + 1);
    _column->setSpacing(0);
    buildHeader();
    connect(_state, &RecordViewState::changed, this, &TotpRecordCard::syncMarks);
    // In the two-pane list the expanded flag still tints the card in paintEvent, but no body is
    // built for it.
    if (_options.isExpanded && !_options.masterDetail)
        buildBody();
    // Installed last: retranslate writes to the more button and the body rows, which have to exist
    // by then.
    RetranslateHook::install(this);
}

TotpRecordCard::~TotpRecordCard() = default;

QString TotpRecordCard::title() const
{
    return _record.displayTitle();
}

QString TotpRecordCard::account() const
{
    return RecordViewState::accountOf(_record);
}

// Empty while the body is open in the one-pane list. Otherwise the account decides whether there
// is a second line at all: with the title "GitHub" and the account " github " the trimmed,
// case-blind comparison matches and the line is dropped. A differing account lets the record's own
// subtitle through, with the trimmed account as the fallback when that is empty.
QString TotpRecordCard::subtitle() const
{
    if (_options.isExpanded && !_options.masterDetail)
        return {};
    const QString trimmedAccount = account().trimmed();
    if (trimmedAccount.isEmpty() || trimmedAccount.compare(title().trimmed(), Qt::CaseInsensitive) == 0)
        return {};
    const QString sub = _record.displaySubtitle();
    return sub.isEmpty() ? trimmedAccount : sub;
}

// Creates the widgets and their connections once. Texts and visibility that depend on the record
// are left to refreshHeader at the end, so a later setRecord takes the same path.
void TotpRecordCard::buildHeader()
{
    _header = new TapArea;
    _header->setObjectName(QStringLiteral("totp_card_header"));
    _header->setCornerRadius(16);
    _header->row()->setContentsMargins(14, 12, 8, 12);
    _header->row()->setSpacing(12);
    // Resolved here because the tile's constructor takes a brand; refreshHeader resolves it again
    // for each new record.
    const BrandInfo brand = BrandHelper::resolve(_record.issuer(), _record.name(), _record.iconKey(),
                                                 _record.websiteUrl(), _record.folder());
    _brand = new BrandIconWidget(brand, 54, 12);
    _header->row()->addWidget(_brand);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    _star = new AppIconView(AppIcon::Star, 16, AppColorRole::Favorite);
    _star->setObjectName(QStringLiteral("totp_card_favorite_star"));
    _title = new ElidedLabel;
    _title->setFont(AppFonts::ui(16, QFont::Bold));
    titleLine->addWidget(_star, 0, Qt::AlignVCenter);
    titleLine->addWidget(_title, 1);
    _subtitle = new ElidedLabel;
    _subtitle->setFont(AppFonts::ui(13));
    _subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addStretch(1);
    texts->addLayout(titleLine);
    texts->addWidget(_subtitle);
    texts->addStretch(1);
    _header->row()->addLayout(texts, 1);

    // The more button sits in its own accessibility node, as automation looks for both names.
    _moreNode = new QWidget;
    _moreNode->setObjectName(QStringLiteral("btn_totp_more_actions"));
    auto* nodeLayout = new QHBoxLayout(_moreNode);
    nodeLayout->setContentsMargins(0, 0, 0, 0);
    _more = new QToolButton;
    _more->setObjectName(QStringLiteral("totp_card_more_button"));
    _more->setAutoRaise(true);
    _more->setMinimumSize(36, 36);
    _more->setCursor(Qt::PointingHandCursor);
    _more->setIcon(AppIcons::icon(AppIcon::MoreVertical, AppColors::of(this, AppColorRole::MutedText), 22));
    nodeLayout->addWidget(_more);
    // Its visibility is set once it is placed: shown without a parent it would be a window of
    // its own.
    _header->row()->addWidget(_moreNode, 0, Qt::AlignVCenter);
    _moreNode->setVisible(!_options.hideMoreButton);

    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its handle.
    connect(_more, &QToolButton::clicked, this, [this] { showActionMenu(); });
    connect(_header, &QAbstractButton::clicked, this, [this] {
        if (_onTap)
            _onTap();
    });
    connect(_header, &TapArea::secondaryClicked, this, [this] { showActionMenu(); });
    _column->addWidget(_header);
    refreshHeader();
}

// Must run after any change to the record, the options or the body, as it reads all three:
// subtitle() looks at the expanded flag, the corners at whether a body exists.
void TotpRecordCard::refreshHeader()
{
    _brand->setBrand(BrandHelper::resolve(_record.issuer(), _record.name(), _record.iconKey(), _record.websiteUrl(),
                                          _record.folder()));
    _star->setVisible(_record.isFavorite());
    _title->setFullText(title());
    const QString sub = subtitle();
    _subtitle->setFullText(sub);
    _subtitle->setVisible(!sub.isEmpty());
    _header->setCornerRadius(16, _body != nullptr);
    // The frame's fill and accent bar come from the expanded flag in paintEvent, and no child
    // widget would trigger that repaint.
    update();
}

// The title and subtitle are record data and are not touched here; the fixed words sit on the more
// button and in the body.
void TotpRecordCard::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _more->setToolTip(texts.more());
    _more->setAccessibleName(texts.more());
    _moreNode->setAccessibleName(texts.more());
    refreshBody();
}

void TotpRecordCard::setRecord(TotpRecord record)
{
    _record = std::move(record);
    refreshHeader();
    if (_body) {
        // Which rows exist depends on the record: rebuild them, keeping the state.
        dropBody();
        buildBody();
    }
}

// Returns early on an unchanged value, so a repeated call neither masks values nor rebuilds rows.
void TotpRecordCard::setExpanded(bool expanded)
{
    if (expanded == _options.isExpanded)
        return;
    // Set before the header is refreshed, since subtitle() and paintEvent read it.
    _options.isExpanded = expanded;
    // The state survives the body, so without this a value revealed before collapsing would still
    // be revealed at the next expansion.
    if (!expanded)
        _state->maskAll();
    if (expanded && !_options.masterDetail)
        buildBody();
    else
        dropBody();
    refreshHeader();
}

// Does nothing without a body, so callers need not check. The folder strip and its name are
// children of the body and die with it; their pointers are cleared so that refreshBody cannot
// follow them.
void TotpRecordCard::dropBody()
{
    if (!_body)
        return;
    delete _body;
    _body = nullptr;
    _folderStrip = nullptr;
    _folderName = nullptr;
    // The rows object is parented to the card, not to the body, and so needs a delete of its own.
    delete _rows;
    _rows = nullptr;
    _header->setCornerRadius(16, false);
}

// Builds from top to bottom: the folder strip if the record has a folder, then the leading and the
// trailing rows. A second call while a body exists changes nothing.
void TotpRecordCard::buildBody()
{
    if (_body)
        return;
    _body = new QWidget;
    auto* rows = new QVBoxLayout(_body);
    rows->setContentsMargins(14, 0, 14, 14);
    rows->setSpacing(10);

    if (_record.hasFolder()) {
        auto* strip = new SurfaceBox(AppColorRole::AccentSoft);
        strip->setCornerRadius(10);
        strip->setObjectName(QStringLiteral("totp_expanded_folder_strip"));
        auto* line = new QHBoxLayout(strip);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(8);
        line->addWidget(new AppIconView(AppIcon::Folder, 16, AppColorRole::Accent));
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("totp_folder_label"));
        label->setFont(AppFonts::ui(12.5));
        _folderName = new ElidedLabel;
        _folderName->setFont(AppFonts::ui(13, QFont::DemiBold));
        _folderName->setFullText(*_record.folder());
        line->addWidget(label);
        line->addWidget(_folderName, 1);
        _folderStrip = strip;
        rows->addWidget(strip);
    }

    // It gets the card's long-lived state, which is how marks carry over from one body to the
    // next.
    _rows = new RecordValueRows(_record, _ticker, _state, TotpCodeStrip::Style::card, this);
    _rows->addLeadingRows(rows);
    _rows->addTrailingRows(rows);
    _column->addWidget(_body);
    refreshBody();
    _header->setCornerRadius(16, true);
}

// Safe to call on a collapsed card, where it returns at once. The folder's caption is found by its
// object name because no member points to it, so the name here and in buildBody must stay the
// same.
void TotpRecordCard::refreshBody()
{
    if (!_body)
        return;
    if (_folderStrip)
        _folderStrip->findChild<QLabel*>(QStringLiteral("totp_folder_label"))
            ->setText(AppLocalizations::of(this).folder());
    _rows->retranslate();
}

// The state can report a change while the card has no body, for instance when a mark runs out
// after collapsing; there is nothing to update then.
void TotpRecordCard::syncMarks()
{
    if (_rows)
        _rows->syncMarks();
}

// Sets the flag before the first suspension, so a second trigger of the same click returns at
// once.
QCoro::Task<void> TotpRecordCard::showActionMenu()
{
    if (_menuOpen)
        co_return;
    _menuOpen = true;
    // The card may be deleted while its menu is open. The flag is a member, so it is reset only if
    // the card is still there.
    QPointer<TotpRecordCard> self(this);
    auto menu = TotpActionMenuSheet::show(this, _state->clipboard(), _record, _callbacks);
    co_await std::move(menu);
    if (self)
        _menuOpen = false;
}

void TotpRecordCard::focusHeader()
{
    _header->setFocus(Qt::TabFocusReason);
}

void TotpRecordCard::mousePressEvent(QMouseEvent* event)
{
    // A secondary click anywhere on the card (rows pass theirs on) opens the menu.
    if (event->button() == Qt::RightButton) {
        event->accept();
        showActionMenu();
        return;
    }
    QWidget::mousePressEvent(event);
}

// A right click can arrive here as well as in mousePressEvent. Both may call, and the second call
// finds the menu open.
void TotpRecordCard::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    showActionMenu();
}

// Paints back to front: shadow, fill, border, accent bar. The pen is one pixel wide and centred on
// the path, which is why the frame is pulled in by 0.75. On a 400 by 80 card with the default
// margins the frame starts at 16.75, 6.75 and measures 366.5 by 66.5, so its left line covers
// 16.25 to 17.25 and the content starts at 17.
void TotpRecordCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());
    const QMargins margin = _options.margin.value_or(QMargins(16, 6, 16, 6));
    const QRectF frame = QRectF(rect()).marginsRemoved(QMarginsF(margin)).adjusted(0.75, 0.75, -0.75, -0.75);
    // The selected (or expanded) card: a tinted fill and an accent bar at its leading edge, no
    // ring, so it never looks like the focus ring of the search field that keeps the keys.
    const bool selected = _options.isExpanded;
    // Soft shadow two pixels down.
    QPainterPath shadow;
    shadow.addRoundedRect(frame.translated(0, 2), 16, 16);
    painter.fillPath(shadow, AppColors::color(AppColorRole::RecordCardShadow, dark));
    QPainterPath box;
    box.addRoundedRect(frame, 16, 16);
    painter.fillPath(box, AppColors::color(selected ? AppColorRole::RecordCardSelected : AppColorRole::RecordCard, dark));
    painter.setPen(QPen(AppColors::color(AppColorRole::RecordCardBorder, dark), 1));
    painter.drawPath(box);
    if (selected)
        SelectionMarkPainter::paint(painter, this, frame);
}
