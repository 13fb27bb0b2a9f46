#pragma once

#include "widgets/app_icons.h"

#include <QList>
#include <QString>
#include <QStringList>

// One numbered section of a legal document; any of intro, content and items may be empty.
struct LegalSection
{
    QString heading;
    QString intro;
    QString content;
    QStringList items;
};

// The fixed content of one legal document in one language, as its dialog lays it out.
struct LegalDocument
{
    AppIcon icon = AppIcon::Document;
    QString title;
    QString versionLine;
    QString closeTooltip;
    QString banner;
    QString preambleLabel;
    QStringList preamble;
    QList<LegalSection> sections;
    QStringList developerLines;
    QString footerVersionLine;
    QString linkLabel;
    // The official page of the document in this language.
    QString officialUrl;
    QString copiedToast;
    QString confirmLabel;
};
