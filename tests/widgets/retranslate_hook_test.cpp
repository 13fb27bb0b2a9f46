#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "widgets/retranslate_hook.h"

#include <QLabel>
#include <QTest>

namespace {
class TextLabel : public QLabel
{
public:
    TextLabel() { RetranslateHook::install(this); }
    void retranslate()
    {
        ++runs;
        setText(AppLocalizations::of(this).close());
    }
    int runs = 0;
};
} // namespace

class RetranslateHookTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // Built outside any scope (Chinese), shown inside an English one: right once shown, then
    // again at each language change, and not on every show.
    void firstShowAndEachLanguageChange()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        auto* label = new TextLabel;
        QCOMPARE(label->text(), QStringLiteral("关闭"));
        QWidget scope;
        AppLocalizations::installScope(&scope);
        label->setParent(&scope);
        scope.show();
        QCOMPARE(label->text(), QStringLiteral("Close"));
        QCOMPARE(label->runs, 2);

        label->hide();
        label->show();
        QCOMPARE(label->runs, 2);

        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&scope, &change);
        QCOMPARE(label->text(), QStringLiteral("关闭"));
        QCOMPARE(label->runs, 3);
    }

    // Hidden while the language changed and missed by the change: the next show catches up.
    void showAfterAMissedChangeRetranslates()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QWidget scope;
        AppLocalizations::installScope(&scope);
        auto* label = new TextLabel;
        label->setParent(&scope);
        scope.show();
        QCOMPARE(label->text(), QStringLiteral("Close"));
        label->hide();
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        label->show();
        QCOMPARE(label->text(), QStringLiteral("关闭"));
    }
};

QTEST_MAIN(RetranslateHookTest)
#include "retranslate_hook_test.moc"
