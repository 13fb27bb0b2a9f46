/*
 * Shows a legal document as a modal card whose text comes from a callback that takes the language.
 * show() creates the card without a parent and hands it to the overlay host, while the constructor
 * prepares only the frame, the confirm button and the retranslate hook. The hook leads through
 * rebuildIfLanguageChanged() to rebuild(), the one place that fills in the text. _built and
 * _builtZh record what is on display, so a later callback replaces the scrolling body only when
 * the language differs.
 */
#include "features/legal/legal_document_view.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/paragraph_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/scroll_keys.h"
#include "widgets/surface_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr double documentLineHeight = 1.55;

// Plain text is forced because QLabel otherwise guesses the format and would render tags in a text
// as markup.
QLabel* wrappedLabel(const QString& text, const QFont& font, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

ParagraphLabel* paragraph(const QString& text)
{
    auto* label = new ParagraphLabel(text, documentLineHeight);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(AppFonts::ui(13.5));
    return label;
}

// Changes a copy of the label's own palette, so every role but WindowText, which QLabel draws its
// text with, stays as it was.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}
} // namespace

// `document` must hold a callable: it runs again for each rebuild and each request for the
// official address.
LegalDocumentView::LegalDocumentView(DocumentFn document, QWidget* parent, QWidget* languageContext)
    : DialogCard(parent), _document(std::move(document)), _languageContext(languageContext)
{
    setObjectName(QStringLiteral("legal_document"));
    // As tall as the window allows; the body scrolls.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setPadding(QMargins(20, 16, 20, 16));
    setSectionDividers(true);
    setTitleSize(18);
    setSubtitleSize(11.5);
    setSubtitleMuted(true);
    setClosable(true);
    titleLabel()->setObjectName(QStringLiteral("legal_title"));
    subtitleLabel()->setObjectName(QStringLiteral("legal_version"));
    closeButton()->setObjectName(QStringLiteral("legal_close"));
    // Closing and confirming leave the same way and pass no result, so show() cannot tell them
    // apart.
    connect(this, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });

    _confirm = new AppButton(AppButton::Variant::Primary);
    _confirm->setObjectName(QStringLiteral("legal_confirm"));
    _confirm->setMinimumHeight(44);
    _confirm->setPadding(16, 8);
    connect(_confirm, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    setButtonsFill(true);
    addButton(_confirm);
    // Installed last, because the callback ends in rebuild(), which writes to _confirm.
    RetranslateHook::install(this, [this] { rebuildIfLanguageChanged(); });
}

bool LegalDocumentView::isZh() const
{
    // Without a parent the card takes the language of the widget it will open over. Once it has a
    // parent, or when that widget is gone and the QPointer is null, its own place in the widget
    // tree decides.
    if (!parentWidget() && _languageContext)
        return AppLocalizations::of(_languageContext).isZh();
    return AppLocalizations::of(this).isZh();
}

QString LegalDocumentView::officialUrl() const
{
    return _document(isZh()).officialUrl;
}

void LegalDocumentView::copyOfficialUrl()
{
    // One document supplies both the address and the toast, so the two are in the same language.
    const LegalDocument doc = _document(isZh());
    // Not the sensitive clipboard: a public address that need not be cleared.
    QGuiApplication::clipboard()->setText(doc.officialUrl);
    AppToast::show(this, doc.copiedToast, {.icon = AppIcon::CheckCircle});
}

void LegalDocumentView::rebuildIfLanguageChanged()
{
    // _builtZh starts as true, so for a first build in Chinese the comparison alone would find no
    // change and leave the card empty; _built prevents that. Skipping an unchanged language keeps
    // the reader's scroll position.
    if (!_built || isZh() != _builtZh)
        rebuild();
}

// The section is returned without a parent, so the caller has to place it in a layout. Its bottom
// margin of 18 adds to the body's spacing of 12, which puts 30 pixels between two sections.
QWidget* LegalDocumentView::buildSection(const LegalSection& section, const QColor& accent)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("legal_section"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(6);
    auto* heading = wrappedLabel(section.heading, AppFonts::ui(15, QFont::Bold));
    heading->setObjectName(QStringLiteral("legal_section_heading"));
    setTextColor(heading, accent);
    column->addWidget(heading);
    // An empty part gets no label, so a section without intro and content goes straight from its
    // heading to the items.
    for (const QString& text : {section.intro, section.content}) {
        if (!text.isEmpty())
            column->addWidget(paragraph(text));
    }
    for (const QString& item : section.items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        row->setContentsMargins(0, 0, 0, 4);
        auto* bullet = new QLabel(QStringLiteral("• "));
        bullet->setFont(AppFonts::ui(13.5, QFont::Bold));
        setTextColor(bullet, accent);
        bullet->setAlignment(Qt::AlignTop);
        // The bullet gets no stretch and the text gets all of it, so wrapped lines stay beside the
        // bullet instead of running under it.
        row->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = paragraph(item);
        text->setObjectName(QStringLiteral("legal_section_item"));
        row->addWidget(text, 1);
        // The row has no parent widget until this call, which makes the bullet and the text
        // children of the box.
        column->addLayout(row);
    }
    return box;
}

void LegalDocumentView::rebuild()
{
    if (_scroll) {
        // Later, not now: the language change that asked for the rebuild is still being
        // handed to the old content.
        _scroll->hide();
        body()->removeWidget(_scroll);
        // The old area lives on until the event loop deletes it; without its name, a lookup of
        // legal_scroll finds the new one.
        _scroll->setObjectName(QString());
        _scroll->deleteLater();
    }
    _built = true;
    // The language is read once, then both stored and used for the text, so the record matches
    // what is shown.
    _builtZh = isZh();
    const LegalDocument doc = _document(_builtZh);
    const QColor accent = AppColors::of(this, AppColorRole::Accent);
    const QColor muted = AppColors::of(this, AppColorRole::MutedText);

    setHeaderIcon(doc.icon);
    setTitle(doc.title);
    setSubtitle(doc.versionLine);
    closeButton()->setToolTip(doc.closeTooltip);
    closeButton()->setAccessibleName(doc.closeTooltip);

    // Body: the only part that scrolls.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("legal_body"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto* banner = new InlineMessage(InlineMessage::Kind::Accent);
    banner->setObjectName(QStringLiteral("legal_banner"));
    banner->setIcon(AppIcon::ShieldOutline);
    banner->setTextFont(12.5, QFont::DemiBold);
    banner->setText(doc.banner);
    column->addWidget(banner);

    auto* preamble = new SurfaceBox(std::nullopt, AppColorRole::Outline);
    preamble->setObjectName(QStringLiteral("legal_preamble"));
    auto* preambleColumn = new QVBoxLayout(preamble);
    preambleColumn->setContentsMargins(14, 12, 14, 12);
    preambleColumn->setSpacing(6);
    preambleColumn->addWidget(wrappedLabel(doc.preambleLabel, AppFonts::ui(13.5, QFont::Bold)));
    for (const QString& text : doc.preamble)
        preambleColumn->addWidget(paragraph(text));
    column->addWidget(preamble);
    column->addSpacing(6);

    for (const LegalSection& section : doc.sections)
        column->addWidget(buildSection(section, accent));

    column->addSpacing(8);
    for (const QString& line : doc.developerLines) {
        auto* label = wrappedLabel(line, AppFonts::ui(12));
        label->setAlignment(Qt::AlignHCenter);
        label->setObjectName(QStringLiteral("legal_developer_line"));
        column->addWidget(label);
    }
    auto* footerVersion = wrappedLabel(doc.footerVersionLine, AppFonts::ui(11));
    footerVersion->setAlignment(Qt::AlignHCenter);
    setTextColor(footerVersion, muted);
    column->addWidget(footerVersion);

    auto* link = new AppButton(AppButton::Variant::Link);
    link->setObjectName(QStringLiteral("legal_official_link"));
    link->setLabel(doc.linkLabel + doc.officialUrl);
    link->setAppIcon(AppIcon::Copy, AppButton::IconPosition::Trailing);
    link->setIconPixels(14);
    QFont linkFont = AppFonts::ui(12);
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    // The link copies the address and opens nothing. It is deleted with the old body, so
    // rebuilding does not pile up connections.
    connect(link, &QPushButton::clicked, this, &LegalDocumentView::copyOfficialUrl);
    column->addWidget(link, 0, Qt::AlignHCenter);

    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("legal_scroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long texts wrap and no horizontal bar is
    // needed.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership, so deleting it frees the whole body. setWidget() also turns
    // on the content's background fill, which is why the fill is turned off only afterwards.
    _scroll->setWidget(content);
    // The text is a stop of its own, before the link at its end: Tab reaches the text and the
    // keys read it, rather than jumping to the link at the very end.
    ScrollKeys::makeStop(_scroll, true);
    // The card's own colour shows through; a scroll area fills its page by default.
    content->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    body()->addWidget(_scroll, 1);

    // The confirm button sits outside the replaced body and is reused, keeping the click
    // connection made in the constructor.
    _confirm->setFont(AppFonts::ui(14.5, QFont::Bold));
    _confirm->setLabel(doc.confirmLabel);
}

QCoro::Task<void> LegalDocumentView::show(QWidget* context, DocumentFn document, const QString& objectName)
{
    auto* view = new LegalDocumentView(std::move(document), nullptr, context);
    view->setObjectName(objectName);
    OverlayLayerOptions options;
    // For "privacy_content_dialog" the card carries that name and its layer
    // "privacy_content_dialog_layer".
    options.objectName = objectName + QStringLiteral("_layer");
    // As tall as allowed up to 86 % of the window, at most 540 wide; the body scrolls.
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth, maxHeightFactor);
    // `objectName` is a reference and is read only before this suspension, since the caller's
    // string may not outlive it. The result is not used.
    co_await OverlayHost::show<bool>(context, view, options);
}
