#pragma once

#include "core/services/platform/app_lifecycle.h"

#include <QPointer>
#include <QWidget>

class QLabel;

// Keeps secrets out of window thumbnails, task switchers and a minimised window being
// restored: while the application is in the background a blurred, tinted cover with a
// shield and "Privacy Protected" lies over the child and swallows every click and key meant
// for it. The child stays in place underneath, untouched.
//
// The root view wraps its OverlayHost in it, so open dialogs and sheets are covered too.
class PrivacyBlurWrapper : public QWidget
{
    Q_OBJECT
public:
    // Observes `lifecycle`, or AppLifecycle::instance() when null. Starts clear; the first
    // lifecycle change decides.
    explicit PrivacyBlurWrapper(QWidget* child, QWidget* parent = nullptr, AppLifecycle* lifecycle = nullptr);
    ~PrivacyBlurWrapper() override;

    QWidget* child() const { return _child; }
    bool isObscured() const { return _obscured; }

    // Desktop: covered when hidden or paused. Other platforms: also when inactive.
    static bool obscuredFor(AppLifecycle::State state, bool desktop);

public slots:
    // Switches the cover; for a lifecycle source other than AppLifecycle.
    void setObscured(bool obscured);

signals:
    void obscuredChanged(bool obscured);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onLifecycleChanged(AppLifecycle::State state);
    void refreshSnapshot();
    void retranslate();

    QPointer<QWidget> _child;
    QWidget* _cover = nullptr;
    QLabel* _label = nullptr;
    bool _obscured = false;
    bool _snapshotting = false;
};
