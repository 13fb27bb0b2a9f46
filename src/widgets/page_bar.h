#pragma once

#include <QWidget>

class AppButton;
class QLabel;
class QVBoxLayout;

// The bar at the top of a pushed page: a back arrow (`btn_appbar_back`) and the page's title
// in bold 18 px. The arrow, and Escape anywhere on the page, pop the page from the navigator
// that shows it. When to use: the
// top of every page pushed over another that has a title and no other controls in its bar.
//
//   auto* bar = new PageBar(QStringLiteral("settings_title"));
//   layout->addWidget(bar);
//   bar->setTitle(texts.settings());
//   bar->setBackText(texts.back());
class PageBar : public QWidget
{
    Q_OBJECT
public:
    // `titleName`: the title's object name.
    explicit PageBar(const QString& titleName, QWidget* parent = nullptr);

    // Lays `page` out as a page: filled with the window colour, this bar at its top, then the
    // returned column (no margins, no spacing) for the page's body. Escape on the page goes back.
    QVBoxLayout* placeAtTopOf(QWidget* page);

    AppButton* backButton() const { return _back; }
    QLabel* titleLabel() const { return _title; }
    void setTitle(const QString& title);
    // The arrow's tooltip and accessible name.
    void setBackText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppButton* _back;
    QLabel* _title;
};
