#include "widgets/field_padding.h"

#include "widgets/focus_ring.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

namespace {
class FieldPaddingFilter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown, not polished: a dialog measures its fields (which polishes them) before it
        // is placed in a scope.
        if (event->type() != QEvent::Show)
            return false;
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit || edit->property(doneProperty).toBool() || FocusRing::marksOwnFocus(edit))
            return false;
        // The editor inside a spin box or a drop-down is that control's part.
        QWidget* parent = edit->parentWidget();
        if (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent))
            return false;
        bool inScope = false;
        for (QWidget* w = edit; w && !inScope; w = w->parentWidget())
            inScope = w->property(scopeProperty).toBool();
        if (!inScope)
            return false;
        edit->setProperty(doneProperty, true);
        // Margins its maker set are its own.
        if (edit->textMargins().isNull())
            edit->setTextMargins(FieldPadding::sidePixels, 0, FieldPadding::sidePixels, 0);
        if (edit->minimumHeight() < FieldPadding::minimumHeight && edit->maximumHeight() >= FieldPadding::minimumHeight)
            edit->setMinimumHeight(FieldPadding::minimumHeight);
        return false;
    }
    static constexpr const char* scopeProperty = "qdFieldPaddingScope";
    static constexpr const char* doneProperty = "qdFieldPaddingDone";
};
} // namespace

void FieldPadding::install(QWidget* scope)
{
    static FieldPaddingFilter* filter = [] {
        auto* created = new FieldPaddingFilter;
        qApp->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(filter);
    scope->setProperty(FieldPaddingFilter::scopeProperty, true);
}
