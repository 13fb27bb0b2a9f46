#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class ParagraphLabel;
class QLabel;

// Explains what the camera is used for before the permission is asked. A click outside does
// not close it; "Not Now" and Escape answer false, "Continue" true.
class CameraPermissionRationaleDialog : public QWidget
{
    Q_OBJECT
public:
    static QCoro::Task<bool> show(QWidget* context);

    explicit CameraPermissionRationaleDialog(QWidget* parent = nullptr);
    void retranslate();

private:
    DialogCard* _card;
    ParagraphLabel* _purpose;
    QList<QLabel*> _points;
    ParagraphLabel* _fallback;
    AppButton* _notNow;
    AppButton* _agree;
};
