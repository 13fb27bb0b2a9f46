/*
 * Builds the texts whose wording depends on a count, a platform, a scope or a status, in Chinese
 * or English. The language is decided when an accessor is constructed, from its locale name alone.
 * of() finds that name by walking up an object's parents to one marked by installScope(), while
 * inSessionLanguage() asks AppLocaleState::isZh(). Overloads that lack the platform or language
 * argument look it up and hand it to the overload that does the work, so that one can be called
 * with either value on any system.
 */
#include "core/localization/app_localizations.h"

#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/platform_utils.h"

#include <QObject>
#include <QVariant>
#include <cmath>

namespace {
// Dynamic property that marks a localization scope.
constexpr const char* scopeProperty = "qdLocalizationScope";

// Limited to ASCII on purpose of the spacing rule: QChar::isLetterOrNumber() also accepts Chinese
// characters and would put a space after them.
bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Only none is replaced; a name that is present but empty is used as it is.
QString agentOrDefault(const AppLocalizations& l10n, const std::optional<QString>& agentName)
{
    return agentName ? *agentName : l10n.aiAgentDefaultName();
}
} // namespace

// The base class gets just the yes or no for Chinese, while the name is kept as given: "fr-FR"
// gives English texts and localeName() still returns "fr-FR".
AppLocalizations::AppLocalizations(const QString& localeName)
    : AppLocalizationsTexts(AppLocaleState::languageCodeOf(localeName) == QLatin1String("zh"))
    , localeName_(localeName)
{
}

// The walk starts at the object itself and the first marked one ends it. A null context skips the
// loop and gets Chinese.
AppLocalizations AppLocalizations::of(const QObject* context)
{
    for (const QObject* o = context; o; o = o->parent()) {
        // An object without the property returns an invalid QVariant, which toBool() turns into
        // false.
        if (o->property(scopeProperty).toBool())
            return AppLocalizations(AppLocaleState::uiLocaleName());
    }
    return AppLocalizations(QStringLiteral("zh"));
}

// Only the root carries the mark. Objects below it are found through their parents at the time
// of() is called, so one moved to another parent follows its new ancestors.
void AppLocalizations::installScope(QObject* root)
{
    if (root)
        root->setProperty(scopeProperty, true);
}

// Stricter than the constructor: "fr" is refused here, though an accessor made from it would
// answer in English.
bool AppLocalizations::isSupported(const QString& localeName)
{
    const QString language = AppLocaleState::languageCodeOf(localeName);
    return language == QLatin1String("zh") || language == QLatin1String("en");
}

// isZh() is asked on the calling thread, so a ThreadLanguage pin there decides the language. of()
// does not look at that pin.
AppLocalizations AppLocalizations::inSessionLanguage()
{
    return inSessionLanguage(AppLocaleState::isZh());
}

AppLocalizations AppLocalizations::inSessionLanguage(bool zh)
{
    return AppLocalizations(zh ? QStringLiteral("zh") : QStringLiteral("en"));
}

QString AppLocalizations::desktopShortcutTips() const
{
    return desktopShortcutTips(PlatformUtils::isMacOS());
}

QString AppLocalizations::desktopShortcutTips(bool macOs) const
{
    // Only this sign varies with the system; "⇧" stays the same, giving "⌘⇧L" on macOS and
    // "Ctrl+⇧L" elsewhere.
    const QString sign = macOs ? QStringLiteral("⌘") : QStringLiteral("Ctrl+");
    if (isZh())
        return QStringLiteral("快捷键: ") + sign + QStringLiteral("F 搜索  ") + sign + QStringLiteral("⇧L 快捷填充  ") + sign
            + QStringLiteral("N 新增  ") + sign + QStringLiteral(", 设置  ↑↓ 切换  ") + sign + QStringLiteral("C 复制口令");
    return QStringLiteral("Shortcuts: ") + sign + QStringLiteral("F Search  ") + sign + QStringLiteral("⇧L Quick Fill  ") + sign
        + QStringLiteral("N New  ") + sign + QStringLiteral(", Settings  ↑↓ Navigate  ") + sign + QStringLiteral("C Copy OTP");
}

QString AppLocalizations::joinQuendrelSlogan() const
{
    return joinQuendrelSlogan(PlatformUtils::isDesktop());
}

QString AppLocalizations::joinQuendrelSlogan(bool desktop) const
{
    if (desktop)
        return isZh() ? QStringLiteral("加入 Quendrel，开启安全双因素与数字凭据保护")
                      : QStringLiteral("Join Quendrel for secure 2FA & credential protection");
    return isZh() ? QStringLiteral("加入 Quendrel TOTP，开启安全双因素与数字凭据保护")
                  : QStringLiteral("Join Quendrel TOTP for secure 2FA & credential protection");
}

QString AppLocalizations::itemCount(int count) const
{
    if (isZh())
        return QString::number(count) + QStringLiteral(" 项");
    // Just 1 takes the singular; 0 gives "0 items".
    if (count == 1)
        return QStringLiteral("1 item");
    return QString::number(count) + QStringLiteral(" items");
}

// `merged` picks the wording for records merged into the existing ones or for a restore that
// overwrites; the source name is inserted unchanged.
QString AppLocalizations::importedRecordsFromSource(int count, const QString& source, bool merged) const
{
    if (isZh())
        return (merged ? QStringLiteral("成功合并导入 ") : QStringLiteral("成功覆盖恢复 ")) + QString::number(count)
            + QStringLiteral(" 条记录 (来自 ") + source + QStringLiteral(")");
    return (merged ? QStringLiteral("Successfully merged ") : QStringLiteral("Successfully restored ")) + QString::number(count)
        + QStringLiteral(" records from ") + source;
}

QString AppLocalizations::bioLockTitleWithLabel(const QString& label) const
{
    if (!isZh())
        return label + QStringLiteral(" Lock");
    // The trimmed copy serves only the test, and the label is shown with its own blanks. "Touch
    // ID" ends in "D" and gives "Touch ID 安全锁", while "指纹" gives "指纹安全锁".
    const QString trimmed = label.trimmed();
    // The empty check must come first, because back() may not be called on an empty string.
    if (!trimmed.isEmpty() && isAsciiLetterOrDigit(trimmed.back()))
        return label + QStringLiteral(" 安全锁");
    return label + QStringLiteral("安全锁");
}

QString AppLocalizations::autoLockTimeoutStatus(qint64 seconds) const
{
    const bool zh = isZh();
    // Presets match to the exact second: 3600 reads "Lock after 1 hour", while 7200 has no case
    // and reads "Lock after 120 min".
    switch (seconds) {
    case 0:
        return lockImmediatelyOption();
    case 60:
        return lock1MinOption();
    case 300:
        return lock5MinOption();
    case 1800:
        return zh ? QStringLiteral("离开 30 分钟后锁定") : QStringLiteral("Lock after 30 minutes");
    case 3600:
        return zh ? QStringLiteral("离开 1 小时后锁定") : QStringLiteral("Lock after 1 hour");
    case 10800:
        return zh ? QStringLiteral("离开 3 小时后锁定") : QStringLiteral("Lock after 3 hours");
    case 86400:
        return zh ? QStringLiteral("离开 1 天后锁定") : QStringLiteral("Lock after 1 day");
    case 604800:
        return zh ? QStringLiteral("离开 1 周后锁定") : QStringLiteral("Lock after 1 week");
    case 2592000:
        return zh ? QStringLiteral("离开 1 个月后锁定") : QStringLiteral("Lock after 1 month");
    default:
        break;
    }
    // Halves away from zero: 90 s -> 2, 30 s -> 1, 29 s -> 0, -90 s -> -2.
    const long long minutes = std::llround(static_cast<long double>(seconds) / 60.0L);
    const QString number = QString::number(minutes);
    if (zh)
        return QStringLiteral("离开 ") + number + QStringLiteral(" 分钟后锁定");
    return QStringLiteral("Lock after ") + number + QStringLiteral(" min");
}

// `count` is printed as passed and the other two numbers are described as part of it, so the
// caller must already have included them. In English 5, 2 and 1 give "5 tokens on this device
// (incl. 2 archived, 1 sealed)".
QString AppLocalizations::clearDataTokensCount(int count, int archivedCount, int sealedCount) const
{
    if (isZh()) {
        // Collecting the parts first lets join() put a separator only between two of them, and an
        // empty list leaves out the brackets.
        QStringList parts;
        if (archivedCount >= 1)
            parts.append(QString::number(archivedCount) + QStringLiteral(" 个归档"));
        if (sealedCount >= 1)
            parts.append(QString::number(sealedCount) + QStringLiteral(" 个加密未解锁"));
        QString text = QStringLiteral("当前包含 ") + QString::number(count) + QStringLiteral(" 个动态令牌");
        if (!parts.isEmpty())
            text += QStringLiteral("（含 ") + parts.join(QStringLiteral("、")) + QStringLiteral("）");
        return text;
    }
    QStringList parts;
    if (archivedCount >= 1)
        parts.append(QString::number(archivedCount) + QStringLiteral(" archived"));
    if (sealedCount >= 1)
        parts.append(QString::number(sealedCount) + QStringLiteral(" sealed"));
    QString text = QString::number(count) + QStringLiteral(" tokens on this device");
    if (!parts.isEmpty())
        text += QStringLiteral(" (incl. ") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
    return text;
}

QStringList AppLocalizations::footerDeveloperLines() const
{
    // The filing number stands alone in Chinese, while the English line puts a label before it.
    if (isZh())
        return {QStringLiteral("开发者主体：") + AppConfig::companyNameZh(), AppConfig::icpFilingNumber()};
    return {QStringLiteral("Developer Entity: ") + AppConfig::companyNameEn(),
            QStringLiteral("ICP Filing: ") + AppConfig::icpFilingNumber()};
}

QString AppLocalizations::aiConsentAuthReason(const std::optional<QString>& agentName, const QString& domain) const
{
    // The default name comes from this accessor, so it is in the same language as the sentence
    // around it.
    const QString agent = agentOrDefault(*this, agentName);
    if (isZh())
        return QStringLiteral("确认向 ") + agent + QStringLiteral(" 授权「") + domain + QStringLiteral("」认证凭据");
    return QStringLiteral("Confirm granting \"") + domain + QStringLiteral("\" credentials to ") + agent;
}

QString AppLocalizations::aiPendingBannerSingle(const std::optional<QString>& agentName, const QString& domain) const
{
    const QString agent = agentOrDefault(*this, agentName);
    if (isZh())
        return agent + QStringLiteral(" 申请 ") + domain + QStringLiteral(" 凭据");
    return agent + QStringLiteral(" requests ") + domain + QStringLiteral(" credentials");
}

// Differs from aiScopeLabel() in the texts for "totp_code" and "notes"; a change to the scope
// names has to be made in both. The comparison is case-sensitive, so "Account" is not recognised.
QString AppLocalizations::aiConsentScopeLabel(const QString& scope) const
{
    const bool zh = isZh();
    if (scope == QLatin1String("account"))
        return account();
    if (scope == QLatin1String("password"))
        return password();
    if (scope == QLatin1String("totp_code"))
        return zh ? QStringLiteral("当期动态码") : QStringLiteral("Current 2FA Code");
    if (scope == QLatin1String("notes"))
        return zh ? QStringLiteral("安全备注") : QStringLiteral("Secure Notes");
    // A scope without a text stays visible to the user under its raw name instead of disappearing.
    return scope;
}

QString AppLocalizations::aiScopeLabel(const QString& scope) const
{
    // Used by the one-time code alone; the other known scopes take their text from the generated
    // accessors.
    const bool zh = isZh();
    if (scope == QLatin1String("account"))
        return account();
    if (scope == QLatin1String("password"))
        return password();
    if (scope == QLatin1String("totp_code"))
        return zh ? QStringLiteral("动态码") : QStringLiteral("2FA Code");
    if (scope == QLatin1String("notes"))
        return secureNotes();
    return scope;
}

QString AppLocalizations::aiStatusLabel(const QString& status) const
{
    const bool zh = isZh();
    // QString::toUpper() does not depend on the system's locale, so "expired" becomes "EXPIRED" on
    // a Turkish system too.
    const QString upper = status.toUpper();
    if (upper == QLatin1String("CONSUMED"))
        return zh ? QStringLiteral("已批准并提取") : QStringLiteral("Approved & Consumed");
    if (upper == QLatin1String("APPROVED"))
        return zh ? QStringLiteral("已批准") : QStringLiteral("Approved");
    if (upper == QLatin1String("REJECTED"))
        return zh ? QStringLiteral("已拒绝") : QStringLiteral("Rejected");
    if (upper == QLatin1String("EXPIRED"))
        return zh ? QStringLiteral("已过期") : QStringLiteral("Expired");
    // An empty or unknown status ends here as well, so it is never shown as a decision.
    return zh ? QStringLiteral("待审批") : QStringLiteral("Pending");
}

QString AppLocalizations::aiMetricAgentsLabel(bool activeOnly) const
{
    if (activeOnly)
        return isZh() ? QStringLiteral("生效助手") : QStringLiteral("Active Agents");
    return isZh() ? QStringLiteral("已绑助手") : QStringLiteral("Bound Agents");
}

// Kept by hand: a new accessor with rules needs its name added here. Overloads share one entry,
// and functions that return an accessor rather than a text are not listed.
QStringList AppLocalizations::handWrittenKeys()
{
    return {
        QStringLiteral("desktopShortcutTips"),
        QStringLiteral("joinQuendrelSlogan"),
        QStringLiteral("itemCount"),
        QStringLiteral("importedRecordsFromSource"),
        QStringLiteral("bioLockTitleWithLabel"),
        QStringLiteral("autoLockTimeoutStatus"),
        QStringLiteral("clearDataTokensCount"),
        QStringLiteral("footerDeveloperLines"),
        QStringLiteral("aiConsentAuthReason"),
        QStringLiteral("aiPendingBannerSingle"),
        QStringLiteral("aiConsentScopeLabel"),
        QStringLiteral("aiScopeLabel"),
        QStringLiteral("aiStatusLabel"),
        QStringLiteral("aiMetricAgentsLabel"),
    };
}
