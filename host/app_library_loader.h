#pragma once

#include "app/channel_messenger_abi.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

class QWidget;

// Loads the application library from "data" beside the executable and creates its view.
class AppLibraryLoader
{
public:
    static QString defaultLibraryPath();

    explicit AppLibraryLoader(QString libraryPath);

    // The root view, or null with errorString() naming the path and the cause.
    QWidget* createView(const QStringList& arguments, const QdChannelMessenger* messenger);
    const QString& errorString() const { return _error; }
    const QString& libraryPath() const { return _path; }

private:
    QString _path;
    QLibrary _library;
    QString _error;
};
