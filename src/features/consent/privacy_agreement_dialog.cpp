#include "features/consent/privacy_agreement_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/privacy_service.h"
#include "core/utils/platform_utils.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/legal/user_agreement_dialog.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/overlay_host.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr const char* accentButtonStyle =
    "QPushButton { background: #EE6C38; color: white; border: none; border-radius: 12px; padding: 10px 12px; }"
    "QPushButton:pressed { background: #D65A29; }";
constexpr const char* outlinedButtonStyle =
    "QPushButton { background: transparent; border: 1px solid rgba(128,128,128,120); border-radius: 12px;"
    " padding: 10px 12px; color: palette(window-text); }"
    "QPushButton:pressed { background: rgba(128,128,128,40); }";
constexpr const char* linkButtonStyle =
    "QPushButton { border: none; background: transparent; color: palette(highlight); padding: 2px 4px; }";

// Button labels show "&" literally rather than as a mnemonic marker.
QString buttonLabel(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString paragraphHtml(const QString& text, double lineHeight)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"line-height:%1%;margin:0\">").arg(qRound(lineHeight * 100)) + html
        + QStringLiteral("</p>");
}

// Shrinks a button's label font until the text fits the button's width.
void fitLabel(QPushButton* button, const QFont& base)
{
    QFont font = base;
    const int available = qMax(40, button->width() - 24);
    while (font.pointSizeF() > 7 && QFontMetrics(font).horizontalAdvance(button->text()) > available)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    button->setFont(font);
}

class FitFilter : public QObject
{
public:
    FitFilter(QPushButton* button, QFont base) : QObject(button), _button(button), _base(std::move(base)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _button && event->type() == QEvent::Resize)
            fitLabel(_button, _base);
        return false;
    }

private:
    QPushButton* _button;
    QFont _base;
};
} // namespace

PrivacyAgreementDialog::PrivacyAgreementDialog(std::function<void()> onAgreed, QWidget* parent)
    : QFrame(parent), _onAgreed(std::move(onAgreed))
{
    setObjectName(QStringLiteral("privacy_agreement_dialog"));
    setMaximumWidth(maxWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    build();
    retranslate();
}

void PrivacyAgreementDialog::paintEvent(QPaintEvent*)
{
    // A dialog card: rounded, filled with the base colour, a faint outline.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    painter.fillPath(path, palette().color(QPalette::Base));
    painter.setPen(QPen(QColor(128, 128, 128, 50), 1));
    painter.drawPath(path);
}

void PrivacyAgreementDialog::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(14);

    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("privacy_badge"));
    badge->setFixedSize(52, 52);
    {
        QPixmap pixmap(104, 104);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = AppColors::accent();
        fill.setAlphaF(0.15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(0, 0, 52, 52));
        AppIcons::paint(painter, AppIcon::ShieldOutline, QRectF(13, 13, 26, 26), AppColors::accent());
        painter.end();
        badge->setPixmap(pixmap);
    }
    column->addWidget(badge, 0, Qt::AlignHCenter);

    _title = new QLabel;
    _title->setObjectName(QStringLiteral("privacy_title"));
    _title->setWordWrap(true);
    _title->setAlignment(Qt::AlignHCenter);
    column->addWidget(_title);

    _content = new QLabel;
    _content->setObjectName(QStringLiteral("privacy_content"));
    _content->setWordWrap(true);
    _content->setTextFormat(Qt::RichText);
    column->addWidget(_content);

    auto* strip = new QFrame;
    strip->setObjectName(QStringLiteral("privacy_links"));
    strip->setStyleSheet(QStringLiteral("#privacy_links { background: rgba(238,108,56,20); border-radius: 10px; }"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(6, 6, 6, 6);
    stripRow->setSpacing(2);
    stripRow->addStretch();
    auto makeLink = [this](const QString& name) {
        auto* link = new QPushButton;
        link->setObjectName(name);
        link->setCursor(Qt::PointingHandCursor);
        link->setFlat(true);
        link->setStyleSheet(QString::fromLatin1(linkButtonStyle));
        link->setLayoutDirection(Qt::RightToLeft);
        link->setIcon(AppIcons::icon(AppIcon::OpenInNew, palette().color(QPalette::Highlight), 14));
        link->setIconSize(QSize(13, 13));
        return link;
    };
    _userAgreementLink = makeLink(QStringLiteral("link_user_agreement"));
    _andLabel = new QLabel;
    _privacyLink = makeLink(QStringLiteral("link_privacy_policy"));
    stripRow->addWidget(_userAgreementLink);
    stripRow->addWidget(_andLabel);
    stripRow->addWidget(_privacyLink);
    stripRow->addStretch();
    column->addWidget(strip);
    QPointer<PrivacyAgreementDialog> self(this);
    connect(_userAgreementLink, &QPushButton::clicked, this, [this] { UserAgreementDialog::show(this); });
    connect(_privacyLink, &QPushButton::clicked, this, [this] { PrivacyContentDialog::show(this); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _disagreeButton = new QPushButton;
    _disagreeButton->setObjectName(QStringLiteral("btn_disagree_privacy"));
    _disagreeButton->setStyleSheet(QString::fromLatin1(outlinedButtonStyle));
    _disagreeButton->setCursor(Qt::PointingHandCursor);
    _disagreeButton->setMinimumHeight(46);
    _disagreeButton->installEventFilter(new FitFilter(_disagreeButton, AppFonts::ui(15, QFont::Medium)));
    _agreeButton = new QPushButton;
    _agreeButton->setObjectName(QStringLiteral("btn_agree_privacy"));
    _agreeButton->setStyleSheet(QString::fromLatin1(accentButtonStyle));
    _agreeButton->setCursor(Qt::PointingHandCursor);
    _agreeButton->setMinimumHeight(46);
    _agreeButton->installEventFilter(new FitFilter(_agreeButton, AppFonts::ui(15, QFont::Bold)));
    buttons->addWidget(_disagreeButton, 1);
    buttons->addWidget(_agreeButton, 1);
    column->addLayout(buttons);

    connect(_agreeButton, &QPushButton::clicked, this, [this] { _handleAgree(this); });
    connect(_disagreeButton, &QPushButton::clicked, this, &PrivacyAgreementDialog::_handleDisagree);
}

void PrivacyAgreementDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    _title->setText(texts.privacyNoticeDialogTitle());
    _content->setFont(AppFonts::ui(13));
    _content->setText(paragraphHtml(texts.privacyNoticeDialogContent(), 1.45));
    const QFont linkFont = AppFonts::ui(13, QFont::DemiBold);
    _userAgreementLink->setFont(linkFont);
    _userAgreementLink->setText(texts.isZh() ? QStringLiteral("《用户服务协议》") : QStringLiteral("Terms of Service"));
    _andLabel->setFont(AppFonts::ui(13));
    _andLabel->setText(texts.andText());
    _privacyLink->setFont(linkFont);
    _privacyLink->setText(texts.isZh() ? QStringLiteral("《隐私政策》") : QStringLiteral("Privacy Policy"));
    _disagreeButton->setText(buttonLabel(texts.disagree()));
    _agreeButton->setText(buttonLabel(texts.agreeAndContinue()));
    _agreeButton->setAccessibleName(texts.agreeAndContinue());
    fitLabel(_disagreeButton, AppFonts::ui(15, QFont::Medium));
    fitLabel(_agreeButton, AppFonts::ui(15, QFont::Bold));
}

bool PrivacyAgreementDialog::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::Show) && _title)
        retranslate();
    return handled;
}

QCoro::Task<void> PrivacyAgreementDialog::_handleAgree(QWidget* context)
{
    // The store is the only wait; a second tap meanwhile would report consent twice.
    if (_agreeing || _agreed)
        co_return;
    _agreeing = true;
    QPointer<PrivacyAgreementDialog> self(this);
    QPointer<QWidget> from(context);
    try {
        co_await PrivacyService::acceptPrivacyAgreement();
    } catch (const std::exception& e) {
        // The panel stays and the user can tap again.
        qWarning().noquote() << QString::fromUtf8(e.what());
        if (self)
            self->_agreeing = false;
        co_return;
    }
    if (!self)
        co_return;
    // Shown as a pushed layer, the panel closes; as the root page nothing is closed.
    if (from && OverlayLayer::of(from))
        OverlayLayer::pop(from);
    const std::function<void()> onAgreed = self->_onAgreed;
    self->_agreeing = false;
    self->_agreed = true;
    if (onAgreed)
        onAgreed();
}

QWidget* PrivacyAgreementDialog::buildWarning()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool ios = PlatformUtils::isIOS();
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("privacy_refuse_warning"));
    card->setAutoFillBackground(true);
    card->setStyleSheet(QStringLiteral("#privacy_refuse_warning { background: palette(base); border-radius: 20px; }"));
    card->setMaximumWidth(380);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(14);
    auto* title = new QLabel(texts.tipDialogTitle());
    title->setFont(AppFonts::ui(17, QFont::Bold));
    title->setWordWrap(true);
    column->addWidget(title);
    auto* body = new QLabel(paragraphHtml(texts.privacyRefuseWarning(), 1.45));
    body->setObjectName(QStringLiteral("privacy_refuse_text"));
    body->setFont(AppFonts::ui(13.5));
    body->setWordWrap(true);
    column->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPointer<PrivacyAgreementDialog> self(this);
    auto agreeFromWarning = [self, card] {
        OverlayLayer::pop(card);
        if (self)
            self->_handleAgree(self);
    };
    if (ios) {
        auto* back = new QPushButton(texts.isZh() ? QStringLiteral("返回查看") : QStringLiteral("Back to Review"));
        back->setObjectName(QStringLiteral("btn_privacy_back"));
        back->setFlat(true);
        connect(back, &QPushButton::clicked, card, [card] { OverlayLayer::pop(card); });
        auto* agree = new QPushButton(buttonLabel(texts.agreeAndContinue()));
        agree->setObjectName(QStringLiteral("btn_privacy_warning_agree"));
        agree->setStyleSheet(QString::fromLatin1(accentButtonStyle));
        connect(agree, &QPushButton::clicked, card, agreeFromWarning);
        row->addWidget(back);
        row->addWidget(agree);
    } else {
        auto* agree = new QPushButton(buttonLabel(texts.agreeAndContinue()));
        agree->setObjectName(QStringLiteral("btn_privacy_warning_agree"));
        agree->setFlat(true);
        agree->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #EE6C38; padding: 8px 12px; }"));
        connect(agree, &QPushButton::clicked, card, agreeFromWarning);
        auto* exit = new QPushButton(buttonLabel(texts.exitApp()));
        exit->setObjectName(QStringLiteral("btn_privacy_exit"));
        exit->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: white; border: none;"
                                           " border-radius: 10px; padding: 8px 14px; }"));
        connect(exit, &QPushButton::clicked, card, [card] {
            OverlayLayer::pop(card);
            PlatformUtils::exitApp();
        });
        row->addWidget(agree);
        row->addWidget(exit);
    }
    for (auto* button : card->findChildren<QPushButton*>()) {
        button->setFont(AppFonts::ui(14, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
    }
    column->addLayout(row);
    return card;
}

void PrivacyAgreementDialog::_handleDisagree()
{
    OverlayHost* host = OverlayHost::of(this);
    if (!host)
        return;
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("privacy_refuse_warning_layer");
    options.placement = [](const QRect& area, QWidget* content) {
        const int width = qMin(380, area.width() - 48);
        const int height = qMin(area.height() - 48, content->heightForWidth(width) > 0
                                                        ? content->heightForWidth(width)
                                                        : content->sizeHint().height());
        return QRect(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    };
    host->push(buildWarning(), options);
}
