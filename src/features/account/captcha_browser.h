#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

// An embedded browser that shows the captcha provider's verification page. The desktop build
// ships none: its factory answers none, and the captcha page offers the system browser.
class CaptchaBrowser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The view the captcha page shows; owned by the browser until the page takes it.
    virtual QWidget* view() = 0;
    virtual void load(const QUrl& url) = 0;

signals:
    // The verification page has loaded.
    void loaded();
    // The provider's verification result.
    void resultReady(const QString& result);
};

// Creates the browser for a page; none (or a failure) where no embedded browser exists.
using CaptchaBrowserFactory = std::function<std::unique_ptr<CaptchaBrowser>()>;
