#pragma once

#include <QString>
#include <memory>

class QTranslator;

// Qt's own translations for its built-in controls (standard buttons, context menus of
// text fields, file dialogs): "qtbase_zh_CN" from Qt's translations folder is installed
// while the screens are Chinese and removed otherwise. The app's own texts never go
// through Qt's translators.
class QtTranslationsLoader
{
public:
    QtTranslationsLoader();
    ~QtTranslationsLoader();
    QtTranslationsLoader(const QtTranslationsLoader&) = delete;
    QtTranslationsLoader& operator=(const QtTranslationsLoader&) = delete;

    // Installs or removes the Chinese translations; true when that changed anything.
    // A missing translations file leaves Qt's controls in English and is logged once.
    bool apply(bool chinese);
    bool isInstalled() const { return installed_; }

    // Where Qt's translation files lie (tests may point elsewhere).
    static QString translationsPath();

private:
    std::unique_ptr<QTranslator> translator_;
    bool installed_ = false;
    bool loadFailed_ = false;
};
