/*
 * Loads the application's shared library at run time and gets the root widget from its C entry
 * point. createView() goes through a file check, the load, the symbol lookup and the create call;
 * the first step that fails stores its cause in _error and returns null.
 */
#include "app_library_loader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include <vector>

QString AppLibraryLoader::defaultLibraryPath()
{
    // Built from the executable's folder, not the working directory, so the program can be started
    // from anywhere.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/libapp.so");
}

AppLibraryLoader::AppLibraryLoader(QString libraryPath) : _path(std::move(libraryPath)) {}

QWidget* AppLibraryLoader::createView(const QStringList& arguments, const QdChannelMessenger* messenger)
{
    if (!QFileInfo(_path).isFile()) {
        _error = QStringLiteral("The application library is missing: %1").arg(_path);
        return nullptr;
    }
    _library.setFileName(_path);
    if (!_library.load()) {
        _error = QStringLiteral("The application library %1 could not be loaded: %2").arg(_path, _library.errorString());
        return nullptr;
    }
    auto create = reinterpret_cast<QdAppCreateViewFn>(_library.resolve(QD_APP_ENTRY_SYMBOL));
    if (!create) {
        _error = QStringLiteral("The application library %1 has no entry point %2")
                     .arg(_path, QString::fromLatin1(QD_APP_ENTRY_SYMBOL));
        return nullptr;
    }
    // utf8 owns the text that argv points into, so it is filled completely before any pointer is
    // taken. The pointers hold only until this method returns, and argv has no closing null: the
    // entry point must go by the count.
    std::vector<QByteArray> utf8;
    utf8.reserve(static_cast<std::size_t>(arguments.size()));
    for (const QString& argument : arguments)
        utf8.push_back(argument.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& argument : utf8)
        argv.push_back(argument.constData());
    void* view = create(static_cast<int>(argv.size()), argv.data(), messenger);
    if (!view) {
        _error = QStringLiteral("The application library %1 could not create its view").arg(_path);
        return nullptr;
    }
    return static_cast<QWidget*>(view);
}
