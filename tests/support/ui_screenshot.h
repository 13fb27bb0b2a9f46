#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Saves a picture of `widget` for a visual check when QD_SCREENSHOT_DIR names a folder;
// does nothing otherwise, so normal test runs write no files.
inline void saveUiScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("QD_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
