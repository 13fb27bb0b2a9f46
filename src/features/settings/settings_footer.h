#pragma once

#include <QWidget>

class QLabel;

// The foot of the settings page: the app's icon, its name and the developer's lines.
class SettingsFooter : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsFooter(QWidget* parent = nullptr);
    void retranslate();

private:
    QLabel* _productName = nullptr;
    QLabel* _developerLine = nullptr;
    QLabel* _filingLine = nullptr;
    QLabel* _brandTag = nullptr;
};
