/*
 * Builds a page that explains why the store did not start and offers two ways on. Each text is
 * composed in Chinese and English by bothLanguages(), without the app's localization. The page
 * holds no failure state: setFailure() and setNotice() write straight into the two labels, and the
 * root view calls them again after each attempt that fails. The buttons merely emit signals, and
 * the page stays until the root view replaces it.
 */
#include "app/storage_error_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Both languages of each text. The page shows them together: the language setting is kept in
// the store that could not start.
struct Text
{
    // UTF-8 literals, which allow the texts to be constexpr; they become QString only when shown.
    const char* zh;
    const char* en;
};

constexpr Text titleText{"无法打开本地数据", "The local data cannot be opened"};
constexpr Text folderText{"数据文件夹：", "Data folder: "};
constexpr Text hintText{
    "没有删除任何数据。可以从备份恢复该文件夹后重试，或将损坏的存储移到一旁并以空数据启动；损坏的文件会以新名称保留在原处。",
    "Nothing has been deleted. Restore the folder from a backup and retry, or move the damaged store aside and start "
    "empty; the damaged files stay beside it under a new name."};
constexpr Text retryText{"重试", "Retry"};
constexpr Text moveAsideText{"将损坏的存储移到一旁并以空数据启动", "Move the damaged store aside and start empty"};

Text reasonOf(StorageStartupFailure::Reason reason)
{
    using Reason = StorageStartupFailure::Reason;
    // There is no default case, so a compiler that checks switches can point out a new reason
    // without a text. A value outside the list still gets the general sentence at the end.
    switch (reason) {
    case Reason::storeNotAFolder:
        return {"存储文件夹已被一个文件取代。", "The store's folder has been replaced by a file."};
    case Reason::storeUnreadable:
        return {"无法读取存储的数据文件。", "The store's data file cannot be read."};
    case Reason::storeTruncated:
        return {"存储的数据文件比应有的短，可能已被截断。",
                "The store's data file is shorter than it should be; it may have been cut off."};
    case Reason::storeHeaderDamaged:
        return {"存储的数据文件头已损坏。", "The header of the store's data file is damaged."};
    case Reason::storePagesDamaged:
        return {"存储的数据文件有部分内容已损坏。", "Parts of the store's data file are damaged."};
    // Has no closer explanation and shares the general sentence after the switch.
    case Reason::storeCannotOpen:
        break;
    case Reason::settingsFileTooLarge:
        return {"设置文件 app_storage.json 超过 64 MiB。", "The settings file app_storage.json is larger than 64 MiB."};
    }
    return {"存储无法打开。", "The store could not be opened."};
}

QString bothLanguages(const QString& zh, const QString& en)
{
    return zh + QLatin1Char('\n') + en;
}

QString bothLanguages(const Text& text, const QString& suffix = QString())
{
    // The Chinese line comes first: retryText becomes "重试", a line break, then "Retry".
    return bothLanguages(QString::fromUtf8(text.zh) + suffix, QString::fromUtf8(text.en) + suffix);
}
} // namespace

QString StorageErrorPage::stillFailing()
{
    return bothLanguages(QStringLiteral("仍然无法打开本地数据。"), QStringLiteral("The local data still cannot be opened."));
}

QString StorageErrorPage::moveAsideFailed(const QString& error)
{
    return bothLanguages(QStringLiteral("无法移开损坏的存储：") + error,
                         QStringLiteral("The damaged store could not be moved aside: ") + error);
}

StorageErrorPage::StorageErrorPage(const StorageStartupFailure& failure, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storage_error_page"));
    _text = new QLabel;
    _text->setObjectName(QStringLiteral("storage_error_text"));
    _text->setWordWrap(true);
    // Folder paths and error details come from outside this page; as plain text, characters such
    // as < and & appear as they are instead of being read as markup.
    _text->setTextFormat(Qt::PlainText);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _notice = new QLabel;
    _notice->setObjectName(QStringLiteral("storage_error_notice"));
    _notice->setWordWrap(true);
    _notice->setTextFormat(Qt::PlainText);
    // A hidden widget takes no room in the layout, so there is no gap until a notice is set.
    _notice->hide();
    _retry = new QPushButton(bothLanguages(retryText));
    _retry->setObjectName(QStringLiteral("btn_storage_retry"));
    _moveAside = new QPushButton(bothLanguages(moveAsideText));
    _moveAside->setObjectName(QStringLiteral("btn_storage_move_aside"));
    connect(_retry, &QPushButton::clicked, this, &StorageErrorPage::retryRequested);
    connect(_moveAside, &QPushButton::clicked, this, &StorageErrorPage::moveAsideRequested);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(_text);
    layout->addWidget(_notice);
    layout->addWidget(_retry);
    layout->addWidget(_moveAside);
    layout->addStretch();
    // Uses the same path as later updates, so the label has to exist by now.
    setFailure(failure);
}

QString StorageErrorPage::reasonText(StorageStartupFailure::Reason reason)
{
    return bothLanguages(reasonOf(reason));
}

void StorageErrorPage::setFailure(const StorageStartupFailure& failure)
{
    QStringList lines;
    lines << bothLanguages(titleText);
    lines << bothLanguages(QString::fromUtf8(folderText.zh) + failure.folder, QString::fromUtf8(folderText.en) + failure.folder);
    lines << reasonText(failure.reason);
    // An empty detail is left out, as it would leave a double gap between the blocks. Without it
    // the text has four blocks (title, folder, reason, hint), with it five, each parted by an
    // empty line. The detail is shown once, as it was reported.
    if (!failure.detail.isEmpty())
        lines << failure.detail;
    lines << bothLanguages(hintText);
    _text->setText(lines.join(QStringLiteral("\n\n")));
}

void StorageErrorPage::setNotice(const QString& notice)
{
    _notice->setText(notice);
    // A new notice replaces the old one, so messages from repeated attempts do not pile up.
    _notice->setVisible(!notice.isEmpty());
}
