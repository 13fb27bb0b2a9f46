#include "support/screen_test_fixture.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "support/text_checker.h"
#include "support/ui_screenshot.h"
#include "widgets/app_toast.h"

#include <QApplication>
#include <QEvent>
#include <QTest>

ScreenTestFixture::ScreenTestFixture(QSize windowSize, const QString& language)
    : _host(std::make_unique<OverlayHost>()), _previousLanguage(AppLocaleState::overrideLocale())
{
    AppLocaleState::setOverrideLocale(language);
    AppLocalizations::installScope(_host.get());
    _host->resize(windowSize);
    _host->QWidget::show();
    if (!QTest::qWaitForWindowExposed(_host.get()))
        qWarning("ScreenTestFixture: the window was not exposed");
}

ScreenTestFixture::~ScreenTestFixture()
{
    AppToast::hide();
    _host.reset();
    AppLocaleState::setOverrideLocale(_previousLanguage);
}

void ScreenTestFixture::resize(QSize size)
{
    _host->resize(size);
    QTRY_COMPARE(_host->size(), size);
}

void ScreenTestFixture::setLanguage(const QString& language)
{
    AppLocaleState::setOverrideLocale(language);
    // Sent, not posted as the app does, so the test sees the new texts at once.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(_host.get(), &change);
}

QStringList ScreenTestFixture::textFaults(int* checked) const
{
    return TextChecker::faults(_host.get(), checked);
}

void ScreenTestFixture::screenshot(const QString& name) const
{
    saveUiScreenshot(_host.get(), name);
}

void ScreenTestFixture::checkLooks(const QString& name, int minTexts) const
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // A size change climbs one parent per posted layout request (content, scroll body, card,
    // layer): the shot shows the settled layout, as the user sees it a frame later.
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    screenshot(name);
    int checked = 0;
    const QStringList faults = textFaults(&checked);
    QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(":\n") + faults.join(QLatin1Char('\n'))));
    QVERIFY2(checked >= minTexts, qPrintable(name + QStringLiteral(": only %1 texts").arg(checked)));
}
