/*
 * Joins a check box and a wrapped label so that the whole row works as one control. The box holds
 * the only checked state: the getter, the setter and a click on the row go through it, and its
 * signal is passed on as the row's own.
 */
#include "widgets/check_row.h"

#include "widgets/app_fonts.h"
#include "widgets/plain_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>

CheckRow::CheckRow(QWidget* parent) : QWidget(parent), _box(new QCheckBox), _label(new PlainLabel)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    row->addWidget(_box, 0, Qt::AlignTop);
    _label->setWordWrap(true);
    _label->setFont(AppFonts::ui(13));
    _label->setCursor(Qt::PointingHandCursor);
    row->addWidget(_label, 1);
    // This also fires when setChecked() changes the state, not only on a click.
    connect(_box, &QCheckBox::toggled, this, &CheckRow::toggled);
    // The box is named after the row, so tests and the accessibility tree find it.
    connect(this, &QObject::objectNameChanged, this,
            [this](const QString& name) { _box->setObjectName(name + QStringLiteral("_box")); });
}

void CheckRow::setText(const QString& text)
{
    _label->setText(text);
    _box->setAccessibleName(text);
}

bool CheckRow::isChecked() const
{
    return _box->isChecked();
}

void CheckRow::setChecked(bool checked)
{
    _box->setChecked(checked);
}

void CheckRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release goes to the widget that was pressed even when the pointer has left it, so
    // dragging off the row cancels the click.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        _box->toggle();
    QWidget::mouseReleaseEvent(event);
}
