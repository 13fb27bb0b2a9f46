#pragma once

#include "widgets/overlay_host.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The window a screen test puts its screen in: an OverlayHost of the given size, shown, that
// is a language scope speaking `language`. On destruction toasts are hidden, the window goes
// and the language choice the test found is restored.
//
//   ScreenTestFixture screen(QSize(960, 680), QStringLiteral("zh"));
//   auto* dialog = new MyDialog(&fakeOps);
//   screen.host()->setContent(dialog);      // or OverlayHost::show(screen.host(), ...)
//   screen.findByName<QPushButton>("btn_save")->click();
//   QVERIFY2(screen.textFaults().isEmpty(), ...);
class ScreenTestFixture
{
public:
    explicit ScreenTestFixture(QSize windowSize = QSize(960, 680), const QString& language = QStringLiteral("en"));
    ~ScreenTestFixture();
    ScreenTestFixture(const ScreenTestFixture&) = delete;
    ScreenTestFixture& operator=(const ScreenTestFixture&) = delete;

    OverlayHost* host() const { return _host.get(); }
    // Shows the window at `size` and waits until it has that size.
    void resize(QSize size);
    // Switches the language and delivers the change to every widget of the window now.
    void setLanguage(const QString& language);

    // The widget named `objectName` in the window (layers included), or null.
    template <typename T = QWidget>
    T* findByName(const QString& objectName) const
    {
        return _host->findChild<T*>(objectName);
    }

    // Glyph and clipping faults of every visible text in the window.
    QStringList textFaults(int* checked = nullptr) const;
    // Saves a picture of the window when QD_SCREENSHOT_DIR names a folder.
    void screenshot(const QString& name) const;
    // Lets pending layouts and paints run, saves the picture `name`, and fails the running test
    // when a text has a glyph or clipping fault or fewer than `minTexts` texts were checked.
    void checkLooks(const QString& name, int minTexts = 1) const;

private:
    std::unique_ptr<OverlayHost> _host;
    std::optional<QString> _previousLanguage;
};
