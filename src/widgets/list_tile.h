#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QAbstractButton>
#include <optional>

class AppIconView;
class ElidedLinesLabel;
class IconSquare;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ToggleSwitch;

// One entry of a grouped list: a tinted rounded square with the entry's icon, a title (on a
// second line when the row is too short for it, cut only after that) over a wrapped subtitle,
// and a trailing chevron (or other trailing controls). The whole row is one tap target: Tab
// reaches it, Enter and Space press it, and the keyboard's accent ring goes round it. Controls
// put into the trailing row (a small button) keep their own clicks; a switch added with
// addSwitch keeps its clicks but is no Tab stop of its own, the row being the one stop that
// flips it. When to use: the entries of a settings card; group them in a TileGroup.
class ListTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ListTile(AppIcon icon, AppColorRole color, QWidget* parent = nullptr);

    void setIcon(AppIcon icon, AppColorRole color);
    void setTexts(const QString& title, const QString& subtitle);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    ElidedLinesLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    // Colours of the two lines: none is the plain text colour (the title's default); the
    // subtitle starts muted.
    void setTitleRole(std::optional<AppColorRole> role);
    void setSubtitleRole(std::optional<AppColorRole> role);
    // Sizes in logical pixels (15 semi-bold and 12 to start with).
    void setTitleFont(double pixels, QFont::Weight weight = QFont::DemiBold);
    void setSubtitleFont(double pixels, QFont::Weight weight = QFont::Normal);
    // The row holding the title; widgets added here follow it (a badge).
    QHBoxLayout* titleRow() const { return _titleRow; }
    // The column of the texts; widgets added here sit under the subtitle.
    QVBoxLayout* textColumn() const { return _column; }
    // Controls before the chevron.
    QHBoxLayout* trailingRow() const { return _trailing; }
    // The row's switch, in place of the chevron: the row is its Tab stop (the owner connects
    // the row's click to the same change as the switch's request).
    void addSwitch(ToggleSwitch* toggle);
    void setChevronVisible(bool visible);
    void setChevronRole(AppColorRole role, int size = 18);
    AppIconView* chevron() const { return _chevron; }
    // A tile that is not tappable takes no focus and ignores clicks (a row that only informs).
    void setTappable(bool tappable);
    bool isTappable() const { return _tappable; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshColors();
    void refreshAccessibleName();

    IconSquare* _square;
    ElidedLinesLabel* _title;
    QLabel* _subtitle;
    QHBoxLayout* _titleRow;
    QVBoxLayout* _column;
    QHBoxLayout* _trailing;
    AppIconView* _chevron;
    std::optional<AppColorRole> _titleRole;
    std::optional<AppColorRole> _subtitleRole = AppColorRole::MutedText;
    bool _tappable = true;
    bool _hovered = false;
};
