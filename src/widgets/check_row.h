#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

// A check box with a wrapped label beside it; a click anywhere on the row flips it. When to
// use: an acknowledgement in a dialog ("I have backed up ..."), whose text is too long for
// the one line a plain check box draws.
//
//   auto* ack = new CheckRow;
//   ack->setObjectName("clear_data_ack");   // the box is "clear_data_ack_box"
//   ack->setText(texts.clearDataCheckboxConfirm());
class CheckRow : public QWidget
{
    Q_OBJECT
public:
    explicit CheckRow(QWidget* parent = nullptr);

    QCheckBox* box() const { return _box; }
    QLabel* label() const { return _label; }
    void setText(const QString& text);
    bool isChecked() const;
    void setChecked(bool checked);

signals:
    void toggled(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QCheckBox* _box;
    QLabel* _label;
};
