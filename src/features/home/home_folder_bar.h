#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class AppButton;
class HomeRecordFilter;
class QHBoxLayout;

// The home's row of folder chips (All, each folder, Unclassified, each with its count) and the
// manage button. It draws the filter it is given and asks for a new one on a chip tap; the
// home owns the selection.
class HomeFolderBar : public QWidget
{
    Q_OBJECT
public:
    explicit HomeFolderBar(QWidget* parent = nullptr);

    // Redraws the chips for `filter` with `selected` marked; hidden and empty unless `show`.
    void rebuild(const HomeRecordFilter& filter, const std::optional<QString>& selected, bool show);

    // Chip taps: a second tap on the selected folder goes back to All.
    void tapAllChip();
    void tapFolderChip(const QString& folder);
    void tapUnclassifiedChip();

signals:
    void folderSelected(std::optional<QString> folder);
    void manageRequested();

private:
    std::optional<QString> _selected;
    QHBoxLayout* _chips;
    AppButton* _manageButton;
};
