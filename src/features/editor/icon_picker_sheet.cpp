/*
 * Shows a searchable grid of brand icons and answers with the key of the one picked. The chosen
 * category and the search text are kept in two fields that meet in applyFilter, which passes both
 * to the model, swaps the grid for a notice when no row is left, and sizes the cells again.
 * Answers leave through OverlayLayer::pop: a brand key from the grid, or an empty string from the
 * auto-detect button. A language change goes through retranslate, which renews the labels, tells
 * the model which names to use and then filters again.
 */
#include "features/editor/icon_picker_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brand/brand_def.h"
#include "core/utils/responsive_layout.h"
#include "features/editor/brand_icon_list_model.h"
#include "features/editor/brand_icon_tile_delegate.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_card.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

const QStringList& IconPickerSheet::categories()
{
    // Built on first use: the category names are statics of another file.
    static const QStringList names{BrandIconListModel::allCategories, BrandDef::categoryPopular,
                                   BrandDef::categoryChina, BrandDef::categoryDeveloper, BrandDef::categoryGeneric};
    return names;
}

QCoro::Task<std::optional<QString>> IconPickerSheet::show(QWidget* context, std::optional<QString> currentIconKey)
{
    // The sheet is built by a callback handed to the modal helper. The callback copies its key
    // into the sheet and does not move it out, so it holds the right key on every call.
    auto task = AdaptiveModalSheet::show<QString>(
        context, [key = std::move(currentIconKey)]() -> QWidget* { return new IconPickerSheet(key); }, maxWidth);
    co_return co_await std::move(task);
}

// The model and the delegate get the sheet as their parent because a list view takes ownership of
// neither.
IconPickerSheet::IconPickerSheet(std::optional<QString> currentIconKey, QWidget* parent)
    : QWidget(parent), _currentIconKey(std::move(currentIconKey)), _selectedCategory(BrandIconListModel::allCategories),
      _card(new DialogCard), _search(new QLineEdit), _clearSearch(FormFieldBox::iconButton(AppIcon::Close, QString())),
      _results(new QStackedWidget), _grid(new QListView), _empty(new QLabel), _model(new BrandIconListModel(this)),
      _delegate(new BrandIconTileDelegate(this))
{
    setObjectName(QStringLiteral("icon_picker_sheet"));
    // Fills the height the sheet allows; the grid scrolls inside.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Search);
    _card->setPadding(QMargins(18, 16, 18, 14));

    // A missing key and an empty one are treated alike: there is nothing to reset, so the button
    // is not created and _autoDetect stays null, which retranslate has to check.
    const bool hasKey = _currentIconKey && !_currentIconKey->isEmpty();
    if (hasKey) {
        _autoDetect = new AppButton(AppButton::Variant::Link);
        _autoDetect->setObjectName(QStringLiteral("btn_icon_auto_detect"));
        _autoDetect->setAppIcon(AppIcon::Refresh);
        _card->body()->addWidget(_autoDetect, 0, Qt::AlignRight);
        // Pops an empty string and not "no value", so the caller can tell a return to automatic
        // detection from a dismissed sheet.
        connect(_autoDetect, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, QString()); });
    }

    _search->setObjectName(QStringLiteral("icon_search_field"));
    _search->setFont(AppFonts::ui(15));
    auto* searchBox = new FormFieldBox(_search);
    searchBox->setPrefixIcon(AppIcon::Search);
    _clearSearch->setObjectName(QStringLiteral("icon_search_clear"));
    _clearSearch->hide();
    searchBox->addSuffix(_clearSearch);
    _card->body()->addWidget(searchBox);
    // The single place where the search text takes effect. The clear button only empties the
    // field, and this handler then hides the button and filters again.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text;
        _clearSearch->setVisible(!text.isEmpty());
        applyFilter();
    });
    connect(_clearSearch, &QToolButton::clicked, this, [this] { _search->clear(); });

    auto* chipRow = new QWidget;
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const QString& category : categories()) {
        auto* chip = new ChoiceChip;
        chip->setObjectName(QStringLiteral("icon_category_") + category);
        chip->setChecked(category == _selectedCategory);
        group->addButton(chip);
        chips->addWidget(chip);
        // _chips keeps the order of categories(); retranslate and selectCategory pair the two
        // lists by index, so one chip must exist for each category.
        _chips.append(chip);
        // Listens to clicked and not to toggled: selectCategory calls setChecked itself, which
        // emits no clicked and so cannot call back into it.
        connect(chip, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
    }
    chips->addStretch();
    auto* chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("icon_category_row"));
    chipScroll->setWidget(chipRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 14);
    _card->body()->addWidget(chipScroll);

    _grid->setObjectName(QStringLiteral("icon_picker_grid"));
    _grid->setModel(_model);
    _grid->setItemDelegate(_delegate);
    _grid->setViewMode(QListView::IconMode);
    _grid->setResizeMode(QListView::Adjust);
    _grid->setMovement(QListView::Static);
    _grid->setUniformItemSizes(true);
    _grid->setSelectionMode(QAbstractItemView::NoSelection);
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _grid->setMouseTracking(true);
    QPalette clear = _grid->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    _grid->setPalette(clear);
    // A row for which the model has no brand is ignored, and the sheet stays open.
    connect(_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const BrandDef* def = _model->defAt(index.row()))
            OverlayLayer::pop(this, def->key);
    });
    // Activation, for example by keyboard, is passed on as a click and so runs the handler above.
    connect(_grid, &QListView::activated, _grid, &QListView::clicked);
    _empty->setObjectName(QStringLiteral("icon_picker_empty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setTextFormat(Qt::PlainText);
    _results->addWidget(_grid);
    _results->addWidget(_empty);
    // The stretch gives the results the height left over by the search field and the chips.
    _card->body()->addWidget(_results, 1);

    _delegate->setCurrentKey(_currentIconKey.value_or(QString()));
    // The delegate holds its own copy of the dark flag, so changeEvent has to renew it when the
    // palette changes.
    _delegate->setDark(AppColors::isDark(palette()));
    RetranslateHook::install(this);
}

QString IconPickerSheet::categoryLabel(const QString& category) const
{
    const AppLocalizations texts = AppLocalizations::of(this);
    if (category == BrandDef::categoryPopular)
        return texts.catPopularBrands();
    if (category == BrandDef::categoryChina)
        return texts.catChinaPlatforms();
    if (category == BrandDef::categoryDeveloper)
        return texts.catDeveloper();
    if (category == BrandDef::categoryGeneric)
        return texts.catGeneral();
    // Reached by allCategories, and by any category not matched above.
    return texts.all();
}

void IconPickerSheet::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.selectIcon());
    if (_autoDetect)
        _autoDetect->setLabel(texts.restoreAutoDetect());
    _search->setPlaceholderText(texts.searchIconsHint());
    for (int i = 0; i < _chips.size(); ++i) {
        _chips[i]->setText(categoryLabel(categories().at(i)));
        // The new text may need another width, so the layout is told to measure the chip again.
        _chips[i]->updateGeometry();
    }
    _empty->setText(texts.noIconsFound());
    // Set before applyFilter, so the filter and its row count see the model in its new language
    // state.
    _model->setChineseNames(texts.isZh());
    applyFilter();
}

void IconPickerSheet::selectCategory(const QString& category)
{
    // Runs before the early return, so calls from code bring the chips in line too. The exclusive
    // group refuses to uncheck its checked chip; the old one goes off when the new one is checked.
    // An unknown category therefore leaves the old chip marked.
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(categories().at(i) == category);
    if (category == _selectedCategory)
        return;
    _selectedCategory = category;
    applyFilter();
}

void IconPickerSheet::applyFilter()
{
    _model->setFilter(_selectedCategory, _searchQuery);
    // The cast gives both branches of the conditional one type. The row count is valid only after
    // setFilter, so the order matters.
    _results->setCurrentWidget(_model->rowCount() == 0 ? static_cast<QWidget*>(_empty) : _grid);
    layoutGrid();
}

void IconPickerSheet::layoutGrid()
{
    // 7 columns (width : height 0.85) in landscape, 4 (0.74) otherwise.
    const bool landscape = ResponsiveLayout::isLandscape(QSizeF(window()->size()));
    const int columns = landscape ? 7 : 4;
    const double ratio = landscape ? 0.85 : 0.74;
    // One pixel is held back so that a full row of cells stays narrower than the viewport and the
    // last column does not wrap. The lower bound keeps a cell at least 1 wide while the viewport
    // has no real width yet.
    const int available = qMax(columns, _grid->viewport()->width() - 1);
    const int cellWidth = available / columns;
    // In the four-column case a viewport 361 wide leaves 360, so a cell is 90 wide and int(90 /
    // 0.74) = 121 high.
    _grid->setGridSize(QSize(cellWidth, int(cellWidth / ratio)));
}

void IconPickerSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cell width follows from the viewport width, so every resize has to compute it again.
    layoutGrid();
}

void IconPickerSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        _delegate->setDark(AppColors::isDark(palette()));
        // The tiles are painted by the delegate from its flag, so the viewport is repainted once
        // the flag is renewed.
        _grid->viewport()->update();
    }
    QWidget::changeEvent(event);
}
