/*
 * Builds the password generator sheet and keeps its widgets in step with the settings, the current
 * password and the copied mark. A change of length or pool, or a press on regenerate, goes through
 * generate(), which draws a new password and calls refresh(), and refresh() repaints from the
 * stored state alone. The sheet ends by popping its overlay layer, with the password from the main
 * button or with nothing from the close button. The coroutine show() waits for that result and,
 * when not acting as a picker, does the clipboard copy after the sheet has closed.
 */
#include "features/editor/password_generator_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/utils/secure_random_index_source.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/dialog_card.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The index into these two arrays is the pool number used all through this code: 0 uppercase, 1
// lowercase, 2 digits, 3 symbols. poolFlag(), the labels in retranslate() and the flags in
// refreshPools() use the same order, so a reordering has to be made in all of them together.
const char* const poolNames[4] = {"pool_uppercase", "pool_lowercase", "pool_digits", "pool_symbols"};
const char* const poolSamples[4] = {"A-Z", "a-z", "0-9", "!@#%..."};

// Very strong and strong share one colour, so only the label and the number of lit segments can
// tell them apart. Weak leaves the switch and takes the error colour from the last line, which
// also gives a value outside the enum a defined result.
AppColorRole strengthRole(PasswordStrengthLevel level)
{
    switch (level) {
    case PasswordStrengthLevel::VeryStrong:
    case PasswordStrengthLevel::Strong: return AppColorRole::Success;
    case PasswordStrengthLevel::Medium: return AppColorRole::Warning;
    case PasswordStrengthLevel::Weak: break;
    }
    return AppColorRole::Error;
}

// Returns a reference into `settings`, so the caller can read and flip the pool through one name.
// Pool 3 is handled by the default branch, and so is a number outside 0 to 3.
bool& poolFlag(PasswordGeneratorSettings& settings, int pool)
{
    switch (pool) {
    case 0: return settings.useUppercase;
    case 1: return settings.useLowercase;
    case 2: return settings.useDigits;
    default: return settings.useSymbols;
    }
}

// A click anywhere on a pool card toggles its pool.
class PoolCardClicks : public QObject
{
public:
    // The sheet is the filter's QObject parent, so the filter is destroyed with it and _sheet
    // doesn't outlive its target.
    PoolCardClicks(PasswordGeneratorSheet* sheet, int pool) : QObject(sheet), _sheet(sheet), _pool(pool) {}

protected:
    // Returns true for the events it handles, which stops them before the card sees them.
    // Everything else, the mouse press included, goes to the base class and on to the card.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            _sheet->togglePool(_pool);
            return true;
        }
        // The cards are plain boxes, not buttons, so keyboard use has to be added by hand.
        // Key_Return is the main Enter key and Key_Enter the one on the number pad.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                _sheet->togglePool(_pool);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    PasswordGeneratorSheet* _sheet;
    int _pool;
};

} // namespace

// Both services are kept by reference in the sheet and used again here after it closes, so they
// must outlive the whole coroutine, not just the call.
QCoro::Task<std::optional<QString>> PasswordGeneratorSheet::show(QWidget* context, ClipboardGuardService& clipboard,
                                                                 RandomIndexSource& source, bool isPicker)
{
    // The context widget may be destroyed while the coroutine is suspended. The QPointer then
    // turns null and the toast is skipped, but the password is still returned.
    QPointer<QWidget> anchor(context);
    ClipboardGuardService* guard = &clipboard;
    RandomIndexSource* random = &source;
    auto task = AdaptiveModalSheet::show<QString>(
        context, [isPicker, guard, random]() -> QWidget* { return new PasswordGeneratorSheet(isPicker, *random, *guard); },
        maxWidth);
    std::optional<QString> password = co_await std::move(task);
    // A picker's caller gets the password without a clipboard write. A dismissed sheet gives no
    // value, so there is nothing to copy in that case either.
    if (isPicker || !password || password->isEmpty())
        co_return password;
    // Standalone: the sheet has closed; confirm only a copy that landed.
    auto copy = guard->copySensitive(*password);
    const bool landed = co_await std::move(copy);
    // The sheet is gone by now, so the toast is attached to the widget that opened it. A failed
    // copy changes only the toast: the password is returned either way.
    if (anchor) {
        if (landed) {
            AppToast::show(anchor, AppLocalizations::of(anchor).copied(), {.icon = AppIcon::CheckCircle});
        } else {
            AppToast::showError(anchor, AppLocalizations::of(anchor).copyFailedRetry());
        }
    }
    co_return password;
}

// Builds the widget tree once and leaves translated titles, tooltips and button labels empty for
// retranslate() to fill, so a language change needs no rebuild. The widgets start without a parent
// and get one from the layout or scroll area that takes them.
PasswordGeneratorSheet::PasswordGeneratorSheet(bool isPicker, RandomIndexSource& source,
                                               ClipboardGuardService& clipboard, QWidget* parent)
    : QWidget(parent), _isPicker(isPicker), _source(source), _clipboard(clipboard), _card(new DialogCard), _previewScroll(new QScrollArea),
      _preview(new QLabel), _regenerate(FormFieldBox::iconButton(AppIcon::Refresh, QString())),
      _copy(FormFieldBox::iconButton(AppIcon::Copy, QString())), _strength(new QLabel), _lengthTitle(new QLabel),
      _minus(new AppButton(AppButton::Variant::Outlined, QStringLiteral("−"))), _lengthChip(new QLabel),
      _plus(new AppButton(AppButton::Variant::Outlined, QStringLiteral("+"))), _slider(new QSlider(Qt::Horizontal)),
      _rulesTitle(new QLabel), _main(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("password_generator_sheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::ShieldOutline);
    _card->setClosable(true);
    _card->closeButton()->setObjectName(QStringLiteral("password_generator_close"));
    // Popping without a value makes show() receive an empty optional, so closing this way copies
    // nothing.
    connect(_card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });

    // The body scrolls when the sheet is lower than it needs (a bottom sheet on a phone upright).
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("password_generator_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // The panels sit in this inner column instead of directly in the card's body, so the body's
    // spacing is copied to keep the same gaps.
    column->setSpacing(_card->body()->spacing());
    scroll->setWidget(content);
    _card->body()->addWidget(scroll, 1);

    // Password panel: preview, regenerate, copy; the strength bar and chip under them.
    auto* panel = new SurfaceBox(AppColorRole::AccentSoft);
    panel->setCornerRadius(14);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(14, 12, 10, 12);
    auto* previewRow = new QHBoxLayout;
    _preview->setObjectName(QStringLiteral("password_preview"));
    // Rich text is needed because refreshPreview() colours each character through its own HTML
    // span. Text put into this label must therefore be escaped first.
    _preview->setTextFormat(Qt::RichText);
    _preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _previewScroll->setWidget(_preview);
    _previewScroll->setWidgetResizable(true);
    _previewScroll->setFrameShape(QFrame::NoFrame);
    // The preview is one line of fixed height, so a long password scrolls sideways instead of
    // wrapping or making the sheet taller.
    _previewScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _previewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _previewScroll->setFixedHeight(44);
    // A scroll area paints its own background by default. Clearing both palette roles and the
    // automatic fill lets the tinted panel show through behind the password.
    QPalette clear = _previewScroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    _previewScroll->setPalette(clear);
    _previewScroll->viewport()->setAutoFillBackground(false);
    _preview->setAutoFillBackground(false);
    previewRow->addWidget(_previewScroll, 1);
    _regenerate->setObjectName(QStringLiteral("btn_regenerate_password"));
    _copy->setObjectName(QStringLiteral("btn_copy_password"));
    previewRow->addWidget(_regenerate);
    previewRow->addWidget(_copy);
    panelColumn->addLayout(previewRow);
    auto* strengthRow = new QHBoxLayout;
    strengthRow->setSpacing(4);
    // All segments have the same stretch and so the same width. They start in the divider colour,
    // and refreshStrength() lights them from the left in the order they are appended here.
    for (int i = 0; i < 4; ++i) {
        auto* segment = new SurfaceBox(AppColorRole::Divider);
        segment->setObjectName(QStringLiteral("password_strength_segment_") + QString::number(i));
        segment->setCornerRadius(2.5);
        segment->setFixedHeight(5);
        strengthRow->addWidget(segment, 1);
        _segments.append(segment);
    }
    strengthRow->addSpacing(8);
    _strength->setObjectName(QStringLiteral("password_strength_chip"));
    _strength->setTextFormat(Qt::PlainText);
    strengthRow->addWidget(_strength);
    panelColumn->addLayout(strengthRow);
    column->addWidget(panel);

    // Length panel.
    auto* lengthPanel = new SurfaceBox(std::nullopt, AppColorRole::CardBorder);
    lengthPanel->setCornerRadius(14);
    auto* lengthColumn = new QVBoxLayout(lengthPanel);
    lengthColumn->setContentsMargins(14, 10, 14, 10);
    auto* lengthRow = new QHBoxLayout;
    auto* ruler = new QLabel;
    ruler->setPixmap(AppIcons::icon(AppIcon::Ruler, AppColors::of(this, AppColorRole::Accent), 18).pixmap(18, 18));
    lengthRow->addWidget(ruler);
    _lengthTitle->setTextFormat(Qt::PlainText);
    _lengthTitle->setFont(AppFonts::ui(14, QFont::DemiBold));
    lengthRow->addWidget(_lengthTitle, 1);
    _minus->setObjectName(QStringLiteral("btn_length_minus"));
    _plus->setObjectName(QStringLiteral("btn_length_plus"));
    for (AppButton* button : {_minus, _plus}) {
        button->setFixedSize(36, 32);
        button->setPadding(0, 0);
        // The buttons can be reached with Tab, but a click on them doesn't move the keyboard
        // focus.
        button->setFocusPolicy(Qt::TabFocus);
    }
    _lengthChip->setObjectName(QStringLiteral("password_length_chip"));
    _lengthChip->setTextFormat(Qt::PlainText);
    _lengthChip->setAlignment(Qt::AlignCenter);
    _lengthChip->setMinimumWidth(72);
    lengthRow->addWidget(_minus);
    lengthRow->addWidget(_lengthChip);
    lengthRow->addWidget(_plus);
    lengthColumn->addLayout(lengthRow);
    _slider->setObjectName(QStringLiteral("password_length_slider"));
    // The range is set before valueChanged is connected. If it raises the slider's initial 0 to
    // the minimum, the signal would otherwise reach setLength(), replace the default length and
    // run generate() before the pool cards exist.
    _slider->setRange(PasswordGeneratorSettings::minLength, PasswordGeneratorSettings::maxLength);
    _slider->setSingleStep(1);
    // Qt's default page step is 10. With 1, Page Up, Page Down and a click on the groove also move
    // by a single character.
    _slider->setPageStep(1);
    lengthColumn->addWidget(_slider);
    column->addWidget(lengthPanel);
    // Both buttons work from the stored length, not from the slider, and setLength() does the
    // clamping for all three controls. With a length of 16, plus asks for 17; dragging the slider
    // asks for each value it reports on the way.
    connect(_minus, &QPushButton::clicked, this, [this] { setLength(_settings.length - 1); });
    connect(_plus, &QPushButton::clicked, this, [this] { setLength(_settings.length + 1); });
    connect(_slider, &QSlider::valueChanged, this, [this](int value) { setLength(value); });

    // Character rules: four pool cards in two rows of two.
    auto* rulesRow = new QHBoxLayout;
    auto* tune = new QLabel;
    tune->setPixmap(AppIcons::icon(AppIcon::Tune, AppColors::of(this, AppColorRole::Accent), 18).pixmap(18, 18));
    rulesRow->addWidget(tune);
    _rulesTitle->setTextFormat(Qt::PlainText);
    _rulesTitle->setFont(AppFonts::ui(14, QFont::DemiBold));
    rulesRow->addWidget(_rulesTitle, 1);
    column->addLayout(rulesRow);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    for (int pool = 0; pool < 4; ++pool) {
        auto* card = new SurfaceBox(std::nullopt, AppColorRole::CardBorder);
        card->setObjectName(QString::fromLatin1(poolNames[pool]));
        card->setCornerRadius(12);
        card->setCursor(Qt::PointingHandCursor);
        card->setFocusPolicy(Qt::TabFocus);
        // The tab focus set above matters for this filter: without focus the card would get no key
        // events, and Space and Enter could not toggle it.
        card->installEventFilter(new PoolCardClicks(this, pool));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 8, 10, 8);
        // The check mark is only a picture that refreshPools() swaps. The state itself lives in
        // _settings.
        auto* check = new QLabel;
        check->setFixedSize(20, 20);
        row->addWidget(check, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(AppFonts::ui(13, QFont::DemiBold));
        auto* sample = new QLabel(QString::fromLatin1(poolSamples[pool]));
        sample->setTextFormat(Qt::PlainText);
        QFont mono = AppFonts::ui(11);
        // The monospace family comes first and the app's own families follow as fallbacks for
        // glyphs it lacks.
        mono.setFamilies(QStringList{QStringLiteral("monospace")} + AppFonts::families());
        mono.setStyleHint(QFont::Monospace);
        sample->setFont(mono);
        texts->addWidget(label);
        texts->addWidget(sample);
        row->addLayout(texts, 1);
        // Fills the grid row by row: pool 2 gives row 2 / 2 = 1 and column 2 % 2 = 0, the lower
        // left card.
        grid->addWidget(card, pool / 2, pool % 2);
        // These lists are indexed by pool number later, so each card must append exactly one entry
        // to each of them, in loop order.
        _poolCards.append(card);
        _poolChecks.append(check);
        _poolLabels.append(label);
    }
    column->addLayout(grid);

    _main->setObjectName(QStringLiteral("btn_password_main"));
    _main->setFixedHeight(50);
    _main->setAppIcon(_isPicker ? AppIcon::CheckCircle : AppIcon::Copy);
    _card->setButtonsFill(true);
    _card->addButton(_main);
    // The password travels out as the layer's result, and no copy is made here. In standalone mode
    // show() copies it once the sheet has closed.
    connect(_main, &QPushButton::clicked, this, [this] {
        if (!_password.isEmpty())
            OverlayLayer::pop(this, _password);
    });
    connect(_regenerate, &QToolButton::clicked, this, &PasswordGeneratorSheet::regenerate);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle,
    // which is why copyToClipboard() has to guard against the sheet going away.
    connect(_copy, &QToolButton::clicked, this, [this] { copyToClipboard(); });

    // Must come after all the building above: generate() ends in refresh(), which indexes the
    // segment and pool lists and sets the slider and buttons.
    generate();
    RetranslateHook::install(this);
}

PasswordGeneratorSheet::PreviewFont PasswordGeneratorSheet::previewFontFor(int length)
{
    if (length <= 16)
        return {18, 1.2};
    if (length <= 20)
        return {16, 0.8};
    if (length <= 24)
        return {14.5, 0.4};
    return {13, 0.2};
}

void PasswordGeneratorSheet::setLength(int length)
{
    // Clamping comes before the comparison, so a request beyond either end while already at that
    // end counts as no change and keeps the current password.
    length = qBound(PasswordGeneratorSettings::minLength, length, PasswordGeneratorSettings::maxLength);
    if (length == _settings.length)
        return;
    _settings.length = length;
    generate();
}

void PasswordGeneratorSheet::togglePool(int pool)
{
    // `flag` refers to the field in _settings, so the flip below changes the settings directly.
    // When this pool is on and the count is 1, it is the last one, and returning here keeps the
    // generator from being left with no characters to draw from.
    bool& flag = poolFlag(_settings, pool);
    if (flag && _settings.enabledPoolCount() == 1)
        return;
    flag = !flag;
    generate();
}

void PasswordGeneratorSheet::regenerate()
{
    generate();
}

// The one place that replaces _password. Clearing _copied drops a check mark left by the previous
// password, and refresh() has to come last to show both changes.
void PasswordGeneratorSheet::generate()
{
    _password = PasswordGenerator::generate(_settings, _source);
    _copied = false;
    refresh();
}

// Copies while the sheet stays open, unlike the main button. Success shows as a check mark on the
// copy button, and a failed write leaves the button as it was.
QCoro::Task<void> PasswordGeneratorSheet::copyToClipboard()
{
    if (_password.isEmpty())
        co_return;
    QPointer<PasswordGeneratorSheet> self(this);
    auto copy = _clipboard.copySensitive(_password);
    const bool landed = co_await std::move(copy);
    // `self` is tested before any member is touched, because the sheet may have been closed and
    // destroyed during the wait.
    if (!self || !landed)
        co_return;
    _copied = true;
    refresh();
    // Passing `this` as the context cancels the timer if the sheet is destroyed first. If
    // generate() has already cleared the mark, clearing it again does no harm.
    QTimer::singleShot(copiedMarkMs, this, [this] {
        _copied = false;
        refresh();
    });
}

// Sets the fixed texts, then calls refresh() because the length chip, the strength label and the
// empty hint also contain translated text. It leaves the password and settings untouched.
void PasswordGeneratorSheet::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.passwordGenerator());
    _card->closeButton()->setToolTip(texts.close());
    _regenerate->setToolTip(texts.regenerate());
    _copy->setToolTip(texts.copyPassword());
    _lengthTitle->setText(texts.passwordLength());
    _rulesTitle->setText(texts.characterRules());
    const QString labels[4] = {texts.uppercaseLetters(), texts.lowercaseLetters(), texts.numbersDigits(),
                               texts.symbolsChars()};
    for (int i = 0; i < 4; ++i)
        _poolLabels[i]->setText(labels[i]);
    _main->setLabel(_isPicker ? texts.useThisPassword() : texts.copyAndClose());
    refresh();
}

// Derives what is shown from _settings, _password and _copied and draws no new password, so it can
// be called whenever one of them, or the language, changes.
void PasswordGeneratorSheet::refresh()
{
    refreshPreview();
    refreshStrength();
    refreshPools();
    const AppLocalizations texts = AppLocalizations::of(this);
    _lengthChip->setText(texts.lengthChars(_settings.length));
    _minus->setEnabled(_settings.length > PasswordGeneratorSettings::minLength);
    _plus->setEnabled(_settings.length < PasswordGeneratorSettings::maxLength);
    if (_slider->value() != _settings.length) {
        // Without the blocker, setting the slider would send valueChanged back into setLength() in
        // the middle of a refresh.
        const QSignalBlocker block(_slider);
        _slider->setValue(_settings.length);
    }
    _main->setEnabled(!_password.isEmpty());
    FormFieldBox::setButtonIcon(_copy, _copied ? AppIcon::Check : AppIcon::Copy);
    // Has to follow setButtonIcon(), since it replaces the icon set there with one in the success
    // colour. When the mark is cleared, that earlier call alone restores the copy icon.
    if (_copied)
        _copy->setIcon(AppIcons::icon(AppIcon::Check, AppColors::of(this, AppColorRole::Success), 20));
}

void PasswordGeneratorSheet::refreshPreview()
{
    const bool dark = AppColors::isDark(palette());
    if (_password.isEmpty()) {
        QColor faint = palette().color(QPalette::WindowText);
        faint.setAlphaF(0.38);
        // HexArgb keeps the opacity in the colour name: 0.38 becomes the leading 61 in #61rrggbb.
        // The plain name() would drop it and show the hint at full strength.
        _preview->setText(QStringLiteral("<span style=\"font-family:monospace; font-size:16px; font-weight:600; color:")
                          + faint.name(QColor::HexArgb) + QStringLiteral("\">")
                          + AppLocalizations::of(this).selectAtLeastOneCharType().toHtmlEscaped()
                          + QStringLiteral("</span>"));
        return;
    }
    const PreviewFont font = previewFontFor(int(_password.size()));
    QString html = QStringLiteral("<span style=\"font-family:monospace; font-size:") + QString::number(font.size)
                   + QStringLiteral("px; letter-spacing:") + QString::number(font.spacing) + QStringLiteral("px\">");
    const QColor digit = AppColors::color(AppColorRole::Info, dark);
    const QColor symbol = AppColors::color(AppColorRole::Accent, dark);
    const QColor upper = palette().color(QPalette::WindowText);
    const QColor lower = AppColors::color(AppColorRole::MutedText, dark);
    for (QChar c : _password) {
        const char16_t u = c.unicode();
        QColor color;
        int weight;
        // The order of the tests matters: whatever is neither digit nor ASCII letter is a symbol,
        // so the last branch can only be lowercase. For "a7#", a gets the muted colour at 600, 7
        // the info colour at 700 and # the accent at 800.
        if (u >= u'0' && u <= u'9') {
            color = digit;
            weight = 700;
        } else if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))) {
            color = symbol;
            weight = 800;
        } else if (u >= u'A' && u <= u'Z') {
            color = upper;
            weight = 700;
        } else {
            color = lower;
            weight = 600;
        }
        // Escaping each character keeps a generated < or & from being read as markup: < is written
        // as &lt; and shows as itself.
        html += QStringLiteral("<span style=\"color:") + color.name() + QStringLiteral("; font-weight:")
                + QString::number(weight) + QStringLiteral("\">") + QString(c).toHtmlEscaped()
                + QStringLiteral("</span>");
    }
    html += QStringLiteral("</span>");
    _preview->setText(html);
}

// The rating comes from the settings, not from the characters drawn, so regenerating with the same
// length and pools leaves it unchanged.
void PasswordGeneratorSheet::refreshStrength()
{
    const PasswordStrength strength = PasswordGenerator::strength(_settings);
    const AppColorRole role = strengthRole(strength.level);
    // Every segment is set each time, so a drop in strength also clears the ones lit before. With
    // segments() at 3, indexes 0 to 2 take the level's colour and index 3 the divider colour.
    for (int i = 0; i < _segments.size(); ++i)
        _segments[i]->setFill(i < strength.segments() ? role : AppColorRole::Divider);
    const AppLocalizations texts = AppLocalizations::of(this);
    QString label;
    switch (strength.level) {
    case PasswordStrengthLevel::VeryStrong: label = texts.strengthVeryStrong(); break;
    case PasswordStrengthLevel::Strong: label = texts.strengthStrong(); break;
    case PasswordStrengthLevel::Medium: label = texts.strengthMedium(); break;
    case PasswordStrengthLevel::Weak: label = texts.strengthWeak(); break;
    }
    _strength->setText(QStringLiteral("● ") + label);
    _strength->setFont(AppFonts::ui(12, QFont::DemiBold));
    QPalette pal = _strength->palette();
    pal.setColor(QPalette::WindowText, AppColors::of(this, role));
    _strength->setPalette(pal);
}

void PasswordGeneratorSheet::refreshPools()
{
    // The order here must match the pool numbers, because index i picks the card, the check mark
    // and the flag together.
    const bool flags[4] = {_settings.useUppercase, _settings.useLowercase, _settings.useDigits, _settings.useSymbols};
    const QColor accent = AppColors::of(this, AppColorRole::Accent);
    for (int i = 0; i < 4; ++i) {
        _poolCards[i]->setFill(flags[i] ? std::optional(AppColorRole::AccentSoft) : std::nullopt);
        _poolCards[i]->setOutline(flags[i] ? AppColorRole::Accent : AppColorRole::CardBorder);
        // Exposes the state as a dynamic property, since a plain box has no checked state that
        // could be read from outside.
        _poolCards[i]->setProperty("checked", flags[i]);
        _poolChecks[i]->setPixmap(
            AppIcons::icon(flags[i] ? AppIcon::CheckCircle : AppIcon::CircleOutline,
                           flags[i] ? accent : AppColors::of(this, AppColorRole::Outline), 20)
                .pixmap(20, 20));
    }
}
