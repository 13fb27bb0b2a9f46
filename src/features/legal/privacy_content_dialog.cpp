/*
 * Supplies the privacy policy in Chinese or English and opens it in the shared legal document
 * card. show() passes the document() function itself to LegalDocumentView, which calls it whenever
 * it needs text or the official address. document() first fills the fields both languages share in
 * form from the localizations and the app configuration, then one of two branches adds the long
 * texts written out here. It keeps no state between calls, so the result depends only on the
 * language flag and on what the configuration and localizations return.
 */
#include "features/legal/privacy_content_dialog.h"

#include "config/app_config.h"
#include "core/localization/app_localizations.h"
#include "features/legal/legal_document_view.h"

QCoro::Task<void> PrivacyContentDialog::show(QWidget* context)
{
    // The function is passed rather than a finished document, so the open card can ask for the
    // other language when the app's language changes.
    co_await LegalDocumentView::show(context, &PrivacyContentDialog::document,
                                     QStringLiteral("privacy_content_dialog"));
}

// Needs no widget and no open dialog, because the caller states the language. Every call builds
// the whole document again, even when the view wants only the address.
LegalDocument PrivacyContentDialog::document(bool zh)
{
    // The localizations are created for the requested language instead of being looked up from a
    // widget, so the title and tooltip match the branch chosen below.
    const AppLocalizations texts(zh ? QStringLiteral("zh") : QStringLiteral("en"));
    LegalDocument doc;
    // The six fields set from here to the official address are common to both branches; the other
    // eight of LegalDocument are set in each branch.
    doc.icon = AppIcon::ShieldOutline;
    doc.title = texts.privacyPolicy();
    doc.closeTooltip = texts.close();
    doc.developerLines = texts.footerDeveloperLines();
    doc.copiedToast = texts.privacyPolicyCopied();
    // Both paths start with a slash, so the configured address is expected to end without one: the
    // Chinese page is that address followed by /privacy, the English one that address followed by
    // /privacy/en.
    doc.officialUrl = AppConfig::websiteUrl() + QString::fromLatin1(zh ? zhPath : enPath);
    const QString email = AppConfig::supportEmail();
    // Used only for the website item in section 9. With no website configured, that item shows the
    // support e-mail instead, so it still names a way to reach the developer.
    const QString website = AppConfig::websiteUrl().isEmpty() ? email : AppConfig::websiteUrl();
    // Both branches have to set the same eight fields. The view adds the banner, the preamble box
    // and the footer line without checking for text, so a field left out would show as a blank
    // element.
    if (zh) {
        // The version and the dates are written out in this line and again in the footer line, in
        // both languages. A new edition means changing all four texts together.
        doc.versionLine = QStringLiteral("版本 2.0.0 · 生效日期：2026年9月1日 · 更新日期：2026年10月11日");
        doc.banner = QStringLiteral("官方静态合规备案文档 · RFC 6238 国际行业标准");
        doc.preambleLabel = QStringLiteral("隐私政策导言：");
        // Each string becomes a paragraph of its own in the outlined box under the label, so the
        // list can grow without a change to the view.
        doc.preamble = {
            QStringLiteral("Quendrel TOTP（以下简称“本应用”）深知两步验证密钥与账号凭据对您的重要性。本政策说明本应用处理哪些信息、为何处理以及您享有的权利。"),
            QStringLiteral("本应用坚持本地优先：验证码在您的设备上计算，未经您主动开启云同步，凭据不会离开您的设备。"),
        };
        // The values of a section go by position: heading, intro, content, items. An empty pair of
        // braces holds the place of an unused part, as in section 7, which has only a heading and
        // content; intro and content are both strings, so swapping them still compiles. The
        // numbers are part of the headings, so moving a section means renumbering by hand.
        doc.sections = {
            {QStringLiteral("1. 数据收集与最小化原则"),
             QStringLiteral("我们仅处理提供服务所必需的最少信息："),
             {},
             {QStringLiteral("未登录时，全部凭据仅保存在本机加密存储中，我们不接收任何数据。"),
              QStringLiteral("登录并开启同步后，我们保存您的账号标识与加密后的凭据，用于多设备同步。"),
              QStringLiteral("为保障服务稳定，我们可能记录应用版本、平台类型等不含个人身份的技术信息。")}},
            {QStringLiteral("2. 两步验证（TOTP）数据安全与本地计算保障"),
             {},
             {},
             {QStringLiteral("动态验证码依据 RFC 6238 标准完全在本机计算，密钥明文从不上传。"),
              QStringLiteral("本地凭据以 AES-256 加密保存，开启端到端加密后服务器仅保存密文。"),
              QStringLiteral("主密码与应急恢复密钥只由您掌握，我们无法代为找回。")}},
            {QStringLiteral("3. 设备权限与传感器使用 (及剪贴板说明)"),
             QStringLiteral("本应用仅在您使用相应功能时申请权限："),
             {},
             {QStringLiteral("相机：仅在扫码添加凭据时使用，画面不保存、不上传。"),
              QStringLiteral("生物识别：由系统在本机完成验证，本应用只获得验证结果。"),
              QStringLiteral("剪贴板：仅在您点击复制时写入，敏感内容会在 30 秒后自动清除；读取剪贴板仅发生在您主动选择导入时。"),
              QStringLiteral("网络：仅用于登录、同步与检查更新。")}},
            {QStringLiteral("4. 零追踪承诺与第三方 SDK / 开源组件清单"),
             QStringLiteral("本应用不集成任何广告、推送或画像统计 SDK，仅使用以下开源组件："),
             {},
             {QStringLiteral("Qt、OpenSSL、LMDB、ICU 等开源库，用于界面、加密、存储与文字处理，均在本机运行。"),
              QStringLiteral("崩溃报告（如启用）在发送前会过滤全部密钥、令牌与账号信息。")}},
            {QStringLiteral("5. 账户注销与个人信息处理权益"),
             QStringLiteral("您对自己的信息享有以下权利："),
             {},
             {QStringLiteral("随时在设置中导出或删除本地凭据。"),
              QStringLiteral("随时注销账号，注销后服务器上的账号与凭据密文将被删除。"),
              QStringLiteral("通过下方联系方式查询、更正您的账号信息或撤回授权。")}},
            {QStringLiteral("6. 未成年人及儿童个人信息保护"),
             QStringLiteral("本应用面向成年人提供安全工具："),
             {},
             {QStringLiteral("未满 14 周岁的儿童请在监护人指导下使用。"),
              QStringLiteral("如发现误收集儿童信息，我们将及时删除。")}},
            {QStringLiteral("7. 法律合规与安全防范机制"),
             {},
             QStringLiteral("我们依据《中华人民共和国个人信息保护法》《网络安全法》等法律法规处理信息，采用传输加密、端到端加密与最小权限访问控制等措施保护数据；发生安全事件时，我们将依法及时告知您并采取补救措施。"),
             {}},
            {QStringLiteral("8. 隐私政策的更新与公示"),
             {},
             QStringLiteral("本政策更新时，我们会在应用内提示并请您重新确认；未经您同意，我们不会削减您依本政策享有的权利。"),
             {}},
            {QStringLiteral("9. 开发者信息与联系方式"),
             QStringLiteral("如对本政策有任何疑问，可通过以下方式联系我们："),
             {},
             {QStringLiteral("开发者：") + AppConfig::companyNameZh(),
              QStringLiteral("网站备案号：") + AppConfig::icpFilingNumber(),
              QStringLiteral("客服邮箱：") + email,
              QStringLiteral("官方网站：") + website,
              QStringLiteral("个人信息保护联系人：隐私事务团队（") + email + QStringLiteral("）"),
              QStringLiteral("我们将在 15 个工作日内答复您的请求。"),
              QStringLiteral("如对答复不满意，您可向网信、工信等主管部门投诉。")}},
        };
        // Differs from the header line only in the wording of its start; the view shows it in
        // small muted type below the developer lines.
        doc.footerVersionLine = QStringLiteral("版本：2.0.0 · 生效日期：2026年9月1日 · 更新日期：2026年10月11日");
        // The view appends the address directly to this label. The full-width colon brings its own
        // space, so none follows it.
        doc.linkLabel = QStringLiteral("官方静态网页：");
        // Label of the footer button, which stays in view while the text scrolls.
        doc.confirmLabel = QStringLiteral("我已知晓并同意");
    } else {
        // The English branch mirrors the Chinese one: the same nine sections in the same order,
        // with the same number of items in each. An edit to one language needs its counterpart in
        // the other.
        doc.versionLine = QStringLiteral("Version 2.0.0 · Effective: Sept 1, 2026 · Updated: Oct 11, 2026");
        doc.banner = QStringLiteral("Official Statutory Privacy Policy · RFC 6238 Industry Standard");
        doc.preambleLabel = QStringLiteral("Privacy Policy Preamble:");
        doc.preamble = {
            QStringLiteral("Quendrel TOTP (\"the app\") knows how much your two-factor secrets and credentials matter. This policy explains what the app processes, why, and which rights you have."),
            QStringLiteral("The app is local-first: codes are computed on your device, and your credentials never leave it unless you turn on cloud sync yourself."),
        };
        // Figures such as the 30 seconds for the clipboard in section 3 and the 15 working days in
        // section 9 are plain text, not read from settings, so they have to be kept in step by
        // hand. The company name, filing number and contacts in section 9 come from the
        // configuration; only the company name has a separate value for each language.
        doc.sections = {
            {QStringLiteral("1. Data Collection & Minimization Principle"),
             QStringLiteral("We process only the minimum the service needs:"),
             {},
             {QStringLiteral("Without an account, every credential stays in encrypted storage on this device and we receive nothing."),
              QStringLiteral("With an account and sync, we keep your account identifier and your encrypted credentials for multi-device sync."),
              QStringLiteral("To keep the service stable we may record the app version and platform, which identify no person.")}},
            {QStringLiteral("2. 2FA Data Security & On-Device Processing"),
             {},
             {},
             {QStringLiteral("Codes are computed on your device following RFC 6238; secret keys are never uploaded in plain text."),
              QStringLiteral("Local credentials are stored with AES-256 encryption; with end-to-end encryption the server keeps only ciphertext."),
              QStringLiteral("Only you hold your master password and recovery key; we cannot recover them for you.")}},
            {QStringLiteral("3. Device Permissions & Sensor Usage (Clipboard Clarification)"),
             QStringLiteral("The app asks for a permission only when you use the feature that needs it:"),
             {},
             {QStringLiteral("Camera: only while scanning a QR code; frames are neither stored nor uploaded."),
              QStringLiteral("Biometrics: verified by the system on this device; the app only learns the result."),
              QStringLiteral("Clipboard: written only when you tap copy, sensitive values are cleared after 30 seconds; it is read only when you choose to import."),
              QStringLiteral("Network: used only for sign-in, sync and update checks.")}},
            {QStringLiteral("4. Zero Tracking Commitment & Open-Source Components"),
             QStringLiteral("The app contains no advertising, push or profiling SDK; it uses only these open-source components:"),
             {},
             {QStringLiteral("Qt, OpenSSL, LMDB, ICU and similar libraries for the interface, encryption, storage and text, all running on your device."),
              QStringLiteral("Crash reports (when enabled) are stripped of every secret, token and account detail before sending.")}},
            {QStringLiteral("5. Account Deletion & User Rights"),
             QStringLiteral("You have these rights over your information:"),
             {},
             {QStringLiteral("Export or delete your local credentials in Settings at any time."),
              QStringLiteral("Delete your account at any time; its data and encrypted credentials are then removed from the server."),
              QStringLiteral("Ask us to access or correct your account information, or withdraw consent, through the contacts below.")}},
            {QStringLiteral("6. Protection of Minors & Children"),
             QStringLiteral("The app is a security tool meant for adults:"),
             {},
             {QStringLiteral("Children under 14 should use it only with a guardian's guidance."),
              QStringLiteral("Information about a child collected by mistake is deleted promptly.")}},
            {QStringLiteral("7. Legal Compliance & Security Architecture"),
             {},
             QStringLiteral("We process information under the applicable data-protection and cybersecurity laws, protect it with transport encryption, end-to-end encryption and least-privilege access, and in a security incident inform you and act as the law requires."),
             {}},
            {QStringLiteral("8. Policy Updates & Notice"),
             {},
             QStringLiteral("When this policy changes, the app tells you and asks you to confirm again; we will not reduce your rights under this policy without your consent."),
             {}},
            {QStringLiteral("9. Developer Information & Contact"),
             QStringLiteral("If you have any question about this policy, contact us:"),
             {},
             {QStringLiteral("Developer: ") + AppConfig::companyNameEn(),
              QStringLiteral("ICP Filing: ") + AppConfig::icpFilingNumber(),
              QStringLiteral("Support e-mail: ") + email,
              QStringLiteral("Official website: ") + website,
              QStringLiteral("Privacy contact: Privacy Affairs Team (") + email + QStringLiteral(")"),
              QStringLiteral("We answer every request within 15 working days."),
              QStringLiteral("If our answer does not satisfy you, you may complain to the competent authorities.")}},
        };
        // Repeats the version and dates of the English header line and has to change with it.
        doc.footerVersionLine = QStringLiteral("Version: 2.0.0 · Effective: Sept 1, 2026 · Updated: Oct 11, 2026");
        // The space after the colon belongs to the label, because the view joins label and address
        // without a separator.
        doc.linkLabel = QStringLiteral("Official Webpage: ");
        doc.confirmLabel = QStringLiteral("I Understand and Agree");
    }
    // Returned by value with nothing cached, so a caller may keep or change its copy without
    // affecting later calls.
    return doc;
}
