#pragma once

#include <QWidget>

class OptionTile;
class QLabel;

// "Select import strategy:" and the two tiles, merge (chosen at first) and overwrite (red
// while chosen); shared by both import dialogs.
class ImportStrategyChoice : public QWidget
{
    Q_OBJECT
public:
    explicit ImportStrategyChoice(QWidget* parent = nullptr);

    bool merge() const;
    void retranslate();

private:
    QLabel* _label;
    OptionTile* _merge;
    OptionTile* _overwrite;
};
