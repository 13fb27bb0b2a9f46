#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

// How to move accounts out of the common authenticators: four cards of three steps each and
// a note that every import is parsed on this device. A constant view.
class MigrationGuideDialog : public QWidget
{
    Q_OBJECT
public:
    // Completes when the guide is closed.
    static QCoro::Task<void> show(QWidget* context);

    explicit MigrationGuideDialog(QWidget* parent = nullptr);
    void retranslate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
