#include "features/migration/migration_guide_dialog.h"

#include "core/localization/app_locale_state.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct Pair
{
    const char16_t* zh;
    const char16_t* en;
    QString text() const { return AppLocaleState::pick(QString::fromUtf16(zh), QString::fromUtf16(en)); }
};

struct GuideCard
{
    const char* id;
    AppIcon icon;
    AppColorRole color;
    Pair title;
    Pair badge;
    Pair steps[3];
};

const GuideCard guideCards[] = {
    {"guide_google", AppIcon::QrCode, AppColorRole::ActionSky,
     {u"Google Authenticator (谷歌身份验证器)", u"Google Authenticator"},
     {u"推荐 · 扫码一键迁移", u"Recommended · 1-Tap QR"},
     {{u"在 Google Authenticator 中打开右上角菜单。", u"In Google Authenticator, open the menu."},
      {u"选择“转移账号” → “导出账号”，生成导出二维码。", u"Choose \"Transfer accounts\" → \"Export accounts\" to show the export QR code."},
      {u"只有一台设备时，先截图保存二维码，再用本应用扫码页的相册按钮导入。",
       u"With a single device, take a screenshot and import it through the album button of this app's scanner."}}},
    {"guide_bitwarden", AppIcon::ShieldOutline, AppColorRole::Accent,
     {u"Bitwarden 密码库", u"Bitwarden Vault"},
     {u"文件导入", u"File Import"},
     {{u"在 Bitwarden 网页版或桌面客户端中打开“工具”。", u"Open Tools in the Bitwarden web vault or desktop app."},
      {u"选择“导出密码库”，格式选 “.json (未加密)” 或 “.csv”。", u"Choose Export Vault with the \".json (unencrypted)\" or \".csv\" format."},
      {u"在本应用“设置”的迁移入口中选择导出的文件。", u"Pick the exported file under the migration entry in this app's Settings."}}},
    {"guide_aegis", AppIcon::Key, AppColorRole::Success,
     {u"Aegis / 2FAS Authenticator", u"Aegis / 2FAS Authenticator"},
     {u"开源验证器", u"Open Source"},
     {{u"在 Aegis 中导出保险库，格式选“明文 JSON”。", u"In Aegis, export the vault as \"Plaintext JSON\"."},
      {u"在 2FAS 中导出未加密的 “.2fas” 备份文件。", u"In 2FAS, export an unencrypted \".2fas\" backup."},
      {u"在本应用“设置”中选择该 “.json” 或 “.2fas” 文件导入。", u"Pick the \".json\" or \".2fas\" file in this app's Settings."}}},
    {"guide_microsoft", AppIcon::InfoOutline, AppColorRole::Warning,
     {u"Microsoft Authenticator (微软身份验证器)", u"Microsoft Authenticator"},
     {u"封闭生态说明", u"Ecosystem Notice"},
     {{u"微软身份验证器不提供任何导出功能。", u"Microsoft Authenticator offers no export."},
      {u"请在各网站的安全设置页重新设置两步验证。", u"Reset two-factor authentication on each service's security page."},
      {u"用 Quendrel TOTP 扫描新生成的二维码即可。", u"Scan the new QR code with Quendrel TOTP."}}},
};

const Pair guideTitle{u"主流验证器搬家指南", u"Authenticator Migration Guide"};
const Pair guideSubtitle{u"一文搞定从各大应用迁移到 Quendrel TOTP", u"Easily migrate your accounts from other authenticators"};
const Pair guideFooter{u"零知识安全承诺：Quendrel TOTP 的所有导入解析与格式转换全流程均在您的设备芯片本地运行，明文密钥绝不上传任何服务器。",
                       u"Zero-Knowledge Security: All parsing and conversion in Quendrel TOTP runs locally on-device. Plaintext "
                       u"keys are never sent to any server."};

QString idOf(const GuideCard& card, const char* part)
{
    return QString::fromLatin1(card.id) + QLatin1Char('_') + QString::fromLatin1(part);
}

QWidget* buildCard(const GuideCard& card)
{
    auto* box = new SurfaceBox(AppColorRole::Card, AppColorRole::CardBorder);
    box->setObjectName(QString::fromLatin1(card.id));
    box->setCornerRadius(14);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(AppIcons::badge(card.icon, AppColors::color(card.color, false), 32, 18));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel;
    title->setObjectName(idOf(card, "title"));
    title->setFont(AppFonts::ui(15, QFont::Bold));
    title->setWordWrap(true);
    titles->addWidget(title);
    auto* badgeBox = new SurfaceBox(AppColorRole::AccentSoft);
    badgeBox->setCornerRadius(6);
    auto* badgeLayout = new QHBoxLayout(badgeBox);
    badgeLayout->setContentsMargins(6, 1, 6, 1);
    auto* badge = new QLabel;
    badge->setObjectName(idOf(card, "badge"));
    badge->setFont(AppFonts::ui(11, QFont::DemiBold));
    badgeLayout->addWidget(badge);
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(badgeBox);
    badgeRow->addStretch(1);
    titles->addLayout(badgeRow);
    head->addLayout(titles, 1);
    layout->addLayout(head);
    for (int step = 0; step < 3; ++step) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* circle = new SurfaceBox(AppColorRole::AccentSoft);
        circle->setCornerRadius(10);
        circle->setFixedSize(20, 20);
        auto* circleLayout = new QHBoxLayout(circle);
        circleLayout->setContentsMargins(0, 0, 0, 0);
        auto* number = new QLabel(QString::number(step + 1));
        number->setAlignment(Qt::AlignCenter);
        number->setFont(AppFonts::ui(11, QFont::Bold));
        circleLayout->addWidget(number);
        row->addWidget(circle, 0, Qt::AlignTop);
        auto* text = new QLabel;
        text->setObjectName(idOf(card, "step") + QString::number(step + 1));
        text->setWordWrap(true);
        text->setFont(AppFonts::ui(13));
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    return box;
}

} // namespace

QCoro::Task<void> MigrationGuideDialog::show(QWidget* context)
{
    auto shown = AdaptiveModalSheet::show<bool>(context, [] { return new MigrationGuideDialog; }, 600, 0.88);
    co_await std::move(shown);
}

MigrationGuideDialog::MigrationGuideDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("migration_guide_dialog"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new DialogCard;
    card->setHeaderIcon(AppIcon::Notes);
    card->setClosable(true);
    connect(card, &DialogCard::closeClicked, this, [this] { OverlayLayer::pop(this); });
    card->closeButton()->setObjectName(QStringLiteral("migration_guide_close"));
    outer->addWidget(card);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("migration_guide_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* cards = new QVBoxLayout(list);
    cards->setContentsMargins(0, 0, 4, 0);
    cards->setSpacing(12);
    for (const GuideCard& guide : guideCards)
        cards->addWidget(buildCard(guide));
    auto* footer = new InlineMessage(InlineMessage::Kind::Success);
    footer->setObjectName(QStringLiteral("migration_guide_footer"));
    footer->setIcon(AppIcon::ShieldOutline);
    cards->addWidget(footer);
    cards->addStretch(1);
    scroll->setWidget(list);
    card->body()->addWidget(scroll, 1);
    RetranslateHook::install(this);
}

void MigrationGuideDialog::retranslate()
{
    auto* card = findChild<DialogCard*>();
    card->setTitle(guideTitle.text());
    card->setSubtitle(guideSubtitle.text());
    for (const GuideCard& guide : guideCards) {
        findChild<QLabel*>(idOf(guide, "title"))->setText(guide.title.text());
        findChild<QLabel*>(idOf(guide, "badge"))->setText(guide.badge.text());
        for (int step = 0; step < 3; ++step)
            findChild<QLabel*>(idOf(guide, "step") + QString::number(step + 1))->setText(guide.steps[step].text());
    }
    findChild<InlineMessage*>(QStringLiteral("migration_guide_footer"))->setText(guideFooter.text());
}
