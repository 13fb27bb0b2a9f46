#pragma once

#include "widgets/app_icons.h"
#include "widgets/surface_box.h"

#include <QMargins>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The rounded card every dialog and panel sits on: an optional header row (icon, title,
// subtitle, close button), the body, and a row of buttons aligned to the right (or sharing
// the width). It paints its own background from AppColors. When to use: the content of every
// dialog, sheet and prompt; open it with AdaptiveModalSheet (or OverlayHost::show with
// AdaptiveModalSheet::centeredPlacement) and fill body() and the button row.
//
//   auto* card = new DialogCard;
//   card->setHeaderIcon(AppIcon::Key);
//   card->setClosable(true);
//   card->body()->addWidget(field);
//   card->addButton(cancel);
//   card->addButton(confirm);
//   connect(card, &DialogCard::closeClicked, ...);
class DialogCard : public SurfaceBox
{
    Q_OBJECT
public:
    explicit DialogCard(QWidget* parent = nullptr);

    // Header. It shows once it has an icon, a title or a close button.
    void setHeaderIcon(std::optional<AppIcon> icon);
    // The header icon's colour (the accent to start with), e.g. amber for a warning.
    void setHeaderIconRole(AppColorRole role);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setClosable(bool closable);
    // Title and subtitle sizes in logical pixels (17 and 12.5 to start with).
    void setTitleSize(double pixels);
    void setSubtitleSize(double pixels);
    // The subtitle in the muted text colour (a version line) instead of the text colour.
    void setSubtitleMuted(bool muted);
    QLabel* titleLabel() const { return _title; }
    QLabel* subtitleLabel() const { return _subtitle; }
    QToolButton* closeButton() const { return _close; }

    QVBoxLayout* body() const { return _body; }

    // Buttons in the order given, aligned to the right; with setButtonsFill(true) they share
    // the row's width (`stretch` weights them).
    void addButton(QAbstractButton* button, int stretch = 1);
    void setButtonsFill(bool fill);
    QHBoxLayout* buttonRow() const { return _buttons; }

    // Space around the card's sections: the header and the button row take the left, right,
    // top and bottom margins of `padding`; the body the same left and right.
    void setPadding(const QMargins& padding);
    void setSpacing(int spacing);
    // Hairlines between the header, the body and the buttons; the body then has no side
    // padding of its own (a scroll area fills it) and the sections sit apart.
    void setSectionDividers(bool dividers);
    void setBorderVisible(bool visible);
    // Clips everything inside to the card's rounded corners: for a body that runs to the
    // card's edges (a scroll area with its bar), which would otherwise square the corners.
    void setClipsContent(bool clip);

signals:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshHeader();
    void refreshLook();
    void applyPadding();

    QWidget* _header;
    QLabel* _icon;
    QLabel* _title;
    QLabel* _subtitle;
    QToolButton* _close;
    QWidget* _topDivider;
    QWidget* _bodyBox;
    QVBoxLayout* _body;
    QWidget* _bottomDivider;
    QWidget* _buttonBox;
    QHBoxLayout* _buttons;
    std::optional<AppIcon> _headerIcon;
    AppColorRole _headerIconRole = AppColorRole::Accent;
    QMargins _padding{22, 20, 22, 18};
    int _spacing = 12;
    double _titleSize = 17;
    double _subtitleSize = 12.5;
    bool _subtitleMuted = false;
    bool _dividers = false;
    bool _buttonsFill = false;
};
