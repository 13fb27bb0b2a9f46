#pragma once

#include <QPointer>
#include <QStackedWidget>

// The page stack of the session frame, inside the privacy blur and the app lock: a first page
// (home, sign-in, splash) and the pages pushed above it (settings, archived records, ...).
// Only the top page shows; popping deletes it and shows the one below, the focus back on the
// control that opened the page (the one that had it at the push). A page whose opener keeps
// it to show it again is not deleted: it stays hidden in the navigator, out of the stack, and
// is pushed again as it is (already styled and laid out); a new first page deletes it.
class AppNavigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit AppNavigator(QWidget* parent = nullptr);

    // Replaces every page by a new first page.
    void setRoot(QWidget* page);
    // Pushes a page above the others (owned) and shows it.
    void push(QWidget* page);
    // Closes the top page unless it is the first one; false when there was none to close.
    bool pop();
    // Closes every page above the first one.
    void popToRoot();
    QWidget* root() const;
    QWidget* top() const;
    int depth() const { return count(); }
    // Whether `page` is one of the pages in the stack (a kept page once closed is not).
    bool isOpen(const QWidget* page) const;

    // Marks `page` as kept when closed (or no longer, with false).
    static void keepWhenClosed(QWidget* page, bool keep = true);

    // The navigator that shows `widget`, or null.
    static AppNavigator* of(const QWidget* widget);

signals:
    void pagesChanged();

private:
    void removePage(QWidget* page);
    void restoreFocus();
};
