#include "features/legal/legal_document_view.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/rounded_clip_effect.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLabel* wrappedLabel(const QString& text, const QFont& font, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Paragraph text with the given line height (a share of the font's size).
QLabel* paragraph(const QString& text, double lineHeight, double pixelSize = 13.5)
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(AppFonts::ui(pixelSize));
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    label->setText(QStringLiteral("<p style=\"line-height:%1%;margin:0\">").arg(qRound(lineHeight * 100)) + html
                   + QStringLiteral("</p>"));
    return label;
}

QLabel* iconLabel(AppIcon icon, const QColor& color, int size)
{
    auto* label = new QLabel;
    label->setPixmap(AppIcons::icon(icon, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}
} // namespace

LegalDocumentView::LegalDocumentView(DocumentFn document, QWidget* parent, QWidget* languageContext)
    : QFrame(parent), _document(std::move(document)), _languageContext(languageContext), _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("legal_document"));
    setAutoFillBackground(true);
    setGraphicsEffect(new RoundedClipEffect(20, this));
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    rebuild();
}

bool LegalDocumentView::isZh() const
{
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
    const LegalDocument doc = _document(isZh());
    // Not the sensitive clipboard: a public address that need not be cleared.
    QGuiApplication::clipboard()->setText(doc.officialUrl);
    AppToast::show(this, doc.copiedToast, {.icon = AppIcon::CheckCircle});
}

bool LegalDocumentView::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::Show))
        rebuildIfLanguageChanged();
    return handled;
}

void LegalDocumentView::rebuildIfLanguageChanged()
{
    if (isZh() != _builtZh)
        rebuild();
}

QWidget* LegalDocumentView::buildSection(const LegalSection& section, const QColor& accent)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("legal_section"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(6);
    auto* heading = wrappedLabel(section.heading, AppFonts::ui(15, QFont::Bold));
    heading->setObjectName(QStringLiteral("legal_section_heading"));
    QPalette pal = heading->palette();
    pal.setColor(QPalette::WindowText, accent);
    heading->setPalette(pal);
    column->addWidget(heading);
    for (const QString& text : {section.intro, section.content}) {
        if (!text.isEmpty())
            column->addWidget(paragraph(text, 1.55));
    }
    for (const QString& item : section.items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(2);
        row->setContentsMargins(0, 0, 0, 4);
        auto* bullet = new QLabel(QStringLiteral("• "));
        bullet->setFont(AppFonts::ui(13.5, QFont::Bold));
        QPalette bp = bullet->palette();
        bp.setColor(QPalette::WindowText, accent);
        bullet->setPalette(bp);
        bullet->setAlignment(Qt::AlignTop);
        row->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = paragraph(item, 1.55);
        text->setObjectName(QStringLiteral("legal_section_item"));
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return box;
}

void LegalDocumentView::rebuild()
{
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    _builtZh = isZh();
    const LegalDocument doc = _document(_builtZh);
    const QColor accent = AppColors::accent();
    const bool dark = AppColors::isDark(palette());
    const QColor muted = dark ? QColor(0x9C, 0xA3, 0xAF) : QColor(0x6B, 0x72, 0x80);

    // Header.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 16, 12, 12);
    headerRow->setSpacing(12);
    headerRow->addWidget(iconLabel(doc.icon, accent, 28), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = wrappedLabel(doc.title, AppFonts::ui(18, QFont::Bold));
    title->setObjectName(QStringLiteral("legal_title"));
    titles->addWidget(title);
    auto* version = wrappedLabel(doc.versionLine, AppFonts::ui(11.5));
    version->setObjectName(QStringLiteral("legal_version"));
    QPalette vp = version->palette();
    vp.setColor(QPalette::WindowText, muted);
    version->setPalette(vp);
    titles->addWidget(version);
    headerRow->addLayout(titles, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("legal_close"));
    close->setIcon(AppIcons::icon(AppIcon::Close, palette().color(QPalette::WindowText), 20));
    close->setIconSize(QSize(20, 20));
    close->setAutoRaise(true);
    close->setToolTip(doc.closeTooltip);
    close->setAccessibleName(doc.closeTooltip);
    connect(close, &QToolButton::clicked, this, [this] { OverlayLayer::pop(this); });
    headerRow->addWidget(close, 0, Qt::AlignTop);
    _layout->addWidget(header);

    auto divider = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60); background: rgba(128,128,128,60);"));
        return line;
    };
    _layout->addWidget(divider());

    // Body: the only part that scrolls.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("legal_body"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    auto* banner = new QFrame;
    banner->setObjectName(QStringLiteral("legal_banner"));
    banner->setStyleSheet(QStringLiteral("#legal_banner { background: rgba(238,108,56,26); border-radius: 10px; }"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(12, 10, 12, 10);
    bannerRow->addWidget(iconLabel(AppIcon::ShieldOutline, accent, 18), 0, Qt::AlignTop);
    auto* bannerText = wrappedLabel(doc.banner, AppFonts::ui(12.5, QFont::DemiBold));
    QPalette bp = bannerText->palette();
    bp.setColor(QPalette::WindowText, accent);
    bannerText->setPalette(bp);
    bannerRow->addWidget(bannerText, 1);
    column->addWidget(banner);

    auto* preamble = new QFrame;
    preamble->setObjectName(QStringLiteral("legal_preamble"));
    preamble->setStyleSheet(
        QStringLiteral("#legal_preamble { border: 1px solid rgba(128,128,128,70); border-radius: 10px; }"));
    auto* preambleColumn = new QVBoxLayout(preamble);
    preambleColumn->setContentsMargins(14, 12, 14, 12);
    preambleColumn->setSpacing(6);
    preambleColumn->addWidget(wrappedLabel(doc.preambleLabel, AppFonts::ui(13.5, QFont::Bold)));
    for (const QString& text : doc.preamble)
        preambleColumn->addWidget(paragraph(text, 1.55));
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
    footerVersion->setPalette(vp);
    column->addWidget(footerVersion);

    auto* link = new QPushButton;
    link->setObjectName(QStringLiteral("legal_official_link"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setText(doc.linkLabel + doc.officialUrl);
    link->setIcon(AppIcons::icon(AppIcon::Copy, palette().color(QPalette::Highlight), 14));
    link->setLayoutDirection(Qt::RightToLeft);
    QFont linkFont = AppFonts::ui(12);
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(highlight); padding: 4px; }"));
    connect(link, &QPushButton::clicked, this, &LegalDocumentView::copyOfficialUrl);
    column->addWidget(link, 0, Qt::AlignHCenter);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("legal_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    _layout->addWidget(scroll, 1);
    _layout->addWidget(divider());

    // Footer.
    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 16);
    auto* confirm = new QPushButton(doc.confirmLabel);
    confirm->setObjectName(QStringLiteral("legal_confirm"));
    confirm->setMinimumHeight(44);
    confirm->setFont(AppFonts::ui(14.5, QFont::Bold));
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #EE6C38; color: white; border: none; "
                                          "border-radius: 12px; padding: 8px 16px; }"
                                          "QPushButton:pressed { background: #D65A29; }"));
    connect(confirm, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    footerRow->addWidget(confirm);
    _layout->addWidget(footer);
}

QCoro::Task<void> LegalDocumentView::show(QWidget* context, DocumentFn document, const QString& objectName)
{
    auto* view = new LegalDocumentView(std::move(document), nullptr, context);
    view->setObjectName(objectName);
    OverlayLayerOptions options;
    options.objectName = objectName + QStringLiteral("_layer");
    // As tall as allowed up to 86 % of the window, at most 540 wide; the body scrolls.
    options.placement = [](const QRect& area, QWidget* content) {
        const int width = qMin(maxWidth, area.width() - 32);
        const int maxHeight = qRound(area.height() * maxHeightFactor);
        const int height = qMin(maxHeight, qMax(content->sizeHint().height(), qMin(maxHeight, 720)));
        return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    };
    co_await OverlayHost::show<bool>(context, view, options);
}
