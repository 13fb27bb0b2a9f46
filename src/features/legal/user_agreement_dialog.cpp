/*
 * Builds the terms of service as a LegalDocument in Chinese or English and hands the builder to
 * the shared legal view for display. show() passes document() itself, which leaves the choice of
 * language to the view. document() takes titles and short labels from the localizations, contact
 * details from AppConfig, and the long legal text from literals in two parallel branches. A change
 * to the terms therefore has to be made in both branches.
 */
#include "features/legal/user_agreement_dialog.h"

#include "config/app_config.h"
#include "core/localization/app_localizations.h"
#include "features/legal/legal_document_view.h"

QCoro::Task<void> UserAgreementDialog::show(QWidget* context)
{
    // The function goes over without being called: a finished LegalDocument would be fixed in one
    // language here, while the function can be run again with another flag.
    co_await LegalDocumentView::show(context, &UserAgreementDialog::document,
                                     QStringLiteral("user_agreement_dialog"));
}

// Fills a new LegalDocument on each call: first the fields whose code serves both languages, then
// a branch for the wording. A field set in only one branch would stay at its default in the other
// language, so both branches set the same seven fields.
LegalDocument UserAgreementDialog::document(bool zh)
{
    // The flag picks the language here, not the session or a widget, so title, tooltip and toast
    // match the body text below even when the app runs in another language.
    const AppLocalizations texts(zh ? QStringLiteral("zh") : QStringLiteral("en"));
    LegalDocument doc;
    doc.icon = AppIcon::Document;
    doc.title = texts.userAgreement();
    doc.versionLine = texts.agreementVersionEffectiveDate();
    doc.closeTooltip = texts.close();
    doc.developerLines = texts.footerDeveloperLines();
    doc.copiedToast = texts.agreementCopied();
    // Plain concatenation with no separator: both paths start with their own slash, so the base
    // address has to come without a trailing one. With zh true the base is followed by
    // /terms.html, otherwise by /en/terms. fromLatin1 is enough because both paths are ASCII.
    doc.officialUrl = AppConfig::websiteUrl() + QString::fromLatin1(zh ? zhPath : enPath);
    const QString email = AppConfig::supportEmail();
    // The contact section has a website line in either case; with no site configured it repeats
    // the support address there instead of ending after the label.
    const QString website = AppConfig::websiteUrl().isEmpty() ? email : AppConfig::websiteUrl();
    if (zh) {
        doc.banner = QStringLiteral("官方服务协议文本 · 服务条款与使用准则");
        doc.preambleLabel = QStringLiteral("用户服务协议导言：");
        doc.preamble = {
            QStringLiteral("欢迎使用 Quendrel TOTP。本协议是您与开发者之间就使用本应用所订立的协议，请您在使用前仔细阅读。"),
            QStringLiteral("您点击“同意并继续”或实际使用本应用，即表示您已阅读并同意本协议全部条款。"),
        };
        // Each section is positional: heading, lead-in line, paragraph, bullet list. Empty braces
        // hold the place of a part that is not used, and dropping one would shift the later parts.
        // Section 1 has a lead-in and three bullets but no paragraph; section 4 has only a
        // paragraph under its heading.
        doc.sections = {
            {QStringLiteral("1. 服务内容与定义"),
             QStringLiteral("本应用为您提供以下服务："),
             {},
             {QStringLiteral("依据 RFC 6238 标准在本机生成两步验证动态验证码。"),
              QStringLiteral("保存账号、密码、网址、备注与通行密钥等凭据。"),
              QStringLiteral("登录后可选的加密云同步与多设备使用。")}},
            {QStringLiteral("2. 账号注册、安全与保管义务"),
             {},
             {},
             {QStringLiteral("您应提供真实、有效的注册信息，并妥善保管账号密码。"),
              QStringLiteral("主密码与 24 位应急恢复密钥仅由您保管，遗失后开发者无法恢复您的加密数据。"),
              QStringLiteral("发现账号被盗用时，请立即修改密码并联系我们。")}},
            {QStringLiteral("3. 用户行为规范与合法使用准则"),
             QStringLiteral("使用本应用时，您不得："),
             {},
             {QStringLiteral("将本应用用于任何违法违规用途。"),
              QStringLiteral("未经授权访问他人账号或破解他人凭据。"),
              QStringLiteral("对本应用进行反向工程、干扰或破坏服务运行。"),
              QStringLiteral("利用本应用传播恶意程序或侵犯他人合法权益。")}},
            {QStringLiteral("4. 知识产权与专有技术声明"),
             {},
             QStringLiteral("本应用的软件、界面设计、商标与文档的知识产权归开发者所有；开源组件依其各自许可证使用。未经书面许可，任何人不得复制、修改或商业使用。"),
             {}},
            {QStringLiteral("5. 免责声明与有限责任"),
             {},
             {},
             {QStringLiteral("本应用按现状提供；因设备丢失、主密码遗失或您自行删除数据造成的损失，开发者在法律允许范围内不承担责任。"),
              QStringLiteral("建议您定期导出备份，并为重要账号保留网站提供的备用恢复码。")}},
            {QStringLiteral("6. 服务的变更、中断与终止"),
             {},
             QStringLiteral("开发者可能因升级维护调整或暂停部分服务，并将尽可能提前通知；您可随时停止使用并注销账号，注销后云端数据将被删除，本地数据由您自行处置。"),
             {}},
            {QStringLiteral("7. 法律适用与争议管辖"),
             {},
             QStringLiteral("本协议适用中华人民共和国法律。因本协议产生的争议，双方应友好协商；协商不成的，提交开发者所在地有管辖权的人民法院解决。"),
             {}},
            {QStringLiteral("8. 开发者信息与联系方式"),
             QStringLiteral("如对本协议有任何疑问，可通过以下方式联系我们："),
             {},
             {QStringLiteral("开发者：") + AppConfig::companyNameZh(),
              QStringLiteral("网站备案号：") + AppConfig::icpFilingNumber(),
              QStringLiteral("客服邮箱：") + email,
              QStringLiteral("官方网站：") + website,
              QStringLiteral("我们将在 15 个工作日内答复您的请求。"),
              QStringLiteral("本协议的更新将在应用内公示并请您重新确认。")}},
        };
        // Version and dates are literals here and again in the English branch, while versionLine
        // above comes from the localizations; a new edition has to reach all of these places.
        doc.footerVersionLine = QStringLiteral("版本：2.0.0 · 生效日期：2026年9月1日 · 更新日期：2026年10月11日");
        doc.linkLabel = QStringLiteral("官方静态网页：");
        doc.confirmLabel = QStringLiteral("我已知晓并同意");
    } else {
        doc.banner = QStringLiteral("Official Terms of Service · Terms & Conditions of Use");
        doc.preambleLabel = QStringLiteral("Terms of Service Preamble:");
        doc.preamble = {
            QStringLiteral("Welcome to Quendrel TOTP. These terms are the agreement between you and the developer about your use of the app; please read them before using it."),
            QStringLiteral("By tapping \"Agree & Continue\" or by using the app, you confirm that you have read and accept all of these terms."),
        };
        // The same eight sections in the same order as the Chinese list, with the same empty
        // slots. The numbers are part of the heading text, so inserting a section means
        // renumbering the later headings by hand in both lists. Section 8 is put together at run
        // time from AppConfig, with the English company name in place of the Chinese one.
        doc.sections = {
            {QStringLiteral("1. Services & Definitions"),
             QStringLiteral("The app provides you with:"),
             {},
             {QStringLiteral("Two-factor codes generated on your device following RFC 6238."),
              QStringLiteral("Storage of credentials such as accounts, passwords, websites, notes and passkeys."),
              QStringLiteral("Optional encrypted cloud sync across devices after you sign in.")}},
            {QStringLiteral("2. Account Registration & Security Obligations"),
             {},
             {},
             {QStringLiteral("Give true and valid registration details and keep your password safe."),
              QStringLiteral("Only you keep your master password and 24-character recovery key; if both are lost, the developer cannot recover your encrypted data."),
              QStringLiteral("If your account is misused, change your password at once and contact us.")}},
            {QStringLiteral("3. User Conduct & Acceptable Use Policy"),
             QStringLiteral("When using the app you must not:"),
             {},
             {QStringLiteral("Use the app for any unlawful purpose."),
              QStringLiteral("Access other people's accounts or break their credentials without authorisation."),
              QStringLiteral("Reverse-engineer, disrupt or damage the service."),
              QStringLiteral("Spread malware or infringe the lawful rights of others through the app.")}},
            {QStringLiteral("4. Intellectual Property Rights"),
             {},
             QStringLiteral("The software, interface design, trademarks and documents of the app belong to the developer; open-source components are used under their own licences. Nothing may be copied, modified or used commercially without written permission."),
             {}},
            {QStringLiteral("5. Disclaimer & Limitation of Liability"),
             {},
             {},
             {QStringLiteral("The app is provided as is; to the extent the law allows, the developer is not liable for losses caused by a lost device, a lost master password or data you deleted yourself."),
              QStringLiteral("Export backups regularly and keep the backup codes that websites give you for important accounts.")}},
            {QStringLiteral("6. Service Changes, Suspension & Termination"),
             {},
             QStringLiteral("The developer may change or pause parts of the service for upgrades or maintenance and will give notice where possible; you may stop using the app and delete your account at any time, after which your cloud data is deleted and your local data stays in your hands."),
             {}},
            {QStringLiteral("7. Governing Law & Dispute Resolution"),
             {},
             QStringLiteral("These terms are governed by the laws of the People's Republic of China. Disputes shall first be settled by friendly negotiation, failing which they go to the competent people's court where the developer is located."),
             {}},
            {QStringLiteral("8. Developer Information & Contact"),
             QStringLiteral("If you have any question about these terms, contact us:"),
             {},
             {QStringLiteral("Developer: ") + AppConfig::companyNameEn(),
              QStringLiteral("ICP Filing: ") + AppConfig::icpFilingNumber(),
              QStringLiteral("Support e-mail: ") + email,
              QStringLiteral("Official website: ") + website,
              QStringLiteral("We answer every request within 15 working days."),
              QStringLiteral("Updates of these terms are announced in the app and ask for your confirmation again.")}},
        };
        doc.footerVersionLine = QStringLiteral("Version: 2.0.0 · Effective: Sept 1, 2026 · Updated: Oct 11, 2026");
        doc.linkLabel = QStringLiteral("Official Webpage: ");
        doc.confirmLabel = QStringLiteral("I Understand and Agree");
    }
    return doc;
}
