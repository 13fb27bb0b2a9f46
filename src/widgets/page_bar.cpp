/*
 * Builds the bar from a back button and a title, and offers two ways back that both end in a pop
 * on the navigator found from the bar. A click pops directly. Escape arrives through an event
 * filter that placeAtTopOf puts on the page, so a bar added to a layout by hand has only the arrow
 * until that call is made.
 */
#include "widgets/page_bar.h"

#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

PageBar::PageBar(const QString& titleName, QWidget* parent)
    : QWidget(parent), _back(new AppButton(AppButton::Variant::Text)), _title(new QLabel)
{
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(0);
    _back->setObjectName(QStringLiteral("btn_appbar_back"));
    _back->setAppIcon(AppIcon::ArrowBack);
    _title->setObjectName(titleName);
    _title->setFont(AppFonts::ui(18, QFont::Bold));
    bar->addWidget(_back);
    bar->addWidget(_title, 1);
    connect(_back, &QPushButton::clicked, this, [this] {
        if (AppNavigator* navigator = AppNavigator::of(this))
            navigator->pop();
    });
}

// The page must not have a layout yet. Adding the bar to the new one makes the page its parent,
// which eventFilter relies on when it compares the watched object with parentWidget().
QVBoxLayout* PageBar::placeAtTopOf(QWidget* page)
{
    page->setAutoFillBackground(true);
    // Escape that no control of the page used leaves it, as the arrow does.
    page->installEventFilter(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(this);
    return layout;
}

bool PageBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == parentWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // The key is consumed only when a pop took place; with no navigator, or a pop that
            // returns false, it takes its normal course.
            if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->pop())
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PageBar::setTitle(const QString& title)
{
    _title->setText(title);
}

void PageBar::setBackText(const QString& text)
{
    _back->setToolTip(text);
    _back->setAccessibleName(text);
}
