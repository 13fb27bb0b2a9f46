/*
 * Loads Qt's Chinese translator on first need, then installs or removes that one object as the
 * language switches.
 */
#include "widgets/qt_translations_loader.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtDebug>

QtTranslationsLoader::QtTranslationsLoader() = default;

QtTranslationsLoader::~QtTranslationsLoader()
{
    if (installed_ && translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

QString QtTranslationsLoader::translationsPath()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool QtTranslationsLoader::apply(bool chinese)
{
    if (!chinese) {
        if (!installed_)
            return false;
        QCoreApplication::removeTranslator(translator_.get());
        // The translator stays loaded, so a switch back to Chinese does not read the file again.
        installed_ = false;
        return true;
    }
    // A failed load is remembered, so later calls stop here without trying the file again.
    if (installed_ || loadFailed_)
        return false;
    if (!translator_) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral("qtbase_zh_CN"), translationsPath())) {
            loadFailed_ = true;
            qWarning() << "Qt's Chinese translations (qtbase_zh_CN) not found in" << translationsPath();
            return false;
        }
        translator_ = std::move(translator);
    }
    // If Qt refuses the translator, installed_ stays false and the next Chinese call tries again.
    installed_ = QCoreApplication::installTranslator(translator_.get());
    return installed_;
}
