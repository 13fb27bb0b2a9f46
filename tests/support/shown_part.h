#pragma once

#include <QCoreApplication>
#include <QLayout>
#include <QRect>
#include <QString>
#include <QWidget>

// What keeps `widget` from being seen whole: "" when it is visible and lies inside each of its
// ancestors up to the window (a scroll area's viewport, a dialog's card), else which ancestor
// cuts it off. A text checker sees a label that fits its own box; this sees a box that its
// parent hides.
//
//   QVERIFY2(shownPartFault(save).isEmpty(), qPrintable(shownPartFault(save)));
inline QString shownPartFault(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("no widget");
    const QString name =
        widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName();
    if (!widget->isVisible())
        return name + QStringLiteral(": hidden");
    QRect rect = widget->geometry();
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->rect().contains(rect)) {
            const QString by = parent->objectName().isEmpty() ? QString::fromLatin1(parent->metaObject()->className())
                                                              : parent->objectName();
            return name + QStringLiteral(": cut off by ") + by;
        }
        if (parent->isWindow())
            break;
        rect.translate(parent->pos());
    }
    return QString();
}

// Runs the layouts under `root` until they rest: a label's new text or font reaches its row,
// the row its list, the list the dialog's placement, each through a posted request.
inline void settleLayouts(QWidget* root)
{
    for (int round = 0; round < 6; ++round) {
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : std::as_const(widgets)) {
            if (widget->layout() && widget->isVisible())
                widget->layout()->activate();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}
