#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class AppButton;
class BrandIconListModel;
class BrandIconTileDelegate;
class ChoiceChip;
class DialogCard;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

// Picks a record's brand icon from the catalogue by category and search, or goes back to
// automatic detection. Answers the row's key, "" for "Auto Detect", none when dismissed.
class IconPickerSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 640;
    // The category filters in order; "all" keeps every row.
    static const QStringList& categories();

    static QCoro::Task<std::optional<QString>> show(QWidget* context, std::optional<QString> currentIconKey);

    explicit IconPickerSheet(std::optional<QString> currentIconKey, QWidget* parent = nullptr);

    QListView* grid() const { return _grid; }
    BrandIconListModel* model() const { return _model; }
    void selectCategory(const QString& category);

    void retranslate();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFilter();
    void layoutGrid();
    QString categoryLabel(const QString& category) const;

    std::optional<QString> _currentIconKey;
    QString _selectedCategory;
    QString _searchQuery;
    DialogCard* _card;
    AppButton* _autoDetect = nullptr;
    QLineEdit* _search;
    QToolButton* _clearSearch;
    QList<ChoiceChip*> _chips;
    QStackedWidget* _results;
    QListView* _grid;
    QLabel* _empty;
    BrandIconListModel* _model;
    BrandIconTileDelegate* _delegate;
};
