/*
 * Tests the brand icon picker at two levels. The list model's static filter and label functions
 * run on a small hand-made brand list, while the sheet is opened on a test screen and works on the
 * real brand definitions. A sheet case keeps the pending answer of show(), waits until a named
 * widget exists, acts on the sheet and then reads the answer. That answer has three forms that
 * must stay distinct: a key for a chosen icon, an empty string for automatic detection, and no
 * value for a dismissed sheet.
 */
#include "core/utils/brand/brand_def.h"
#include "core/utils/brand/brand_helper.h"
#include "features/editor/brand_icon_list_model.h"
#include "features/editor/icon_picker_sheet.h"
#include "support/pending_task.h"
#include "support/screen_test_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace {

// An absent nameEn means the brand has no separate English name, and labels then fall back to
// name.
BrandDef row(const char* key, const QString& name, std::optional<QString> nameEn, const QString& category,
             QStringList keywords)
{
    BrandDef def;
    def.key = QString::fromLatin1(key);
    def.name = name;
    def.nameEn = std::move(nameEn);
    def.category = category;
    def.keywords = std::move(keywords);
    return def;
}

const QList<BrandDef>& fixture()
{
    // Static, so pointers into the list stay valid after the call. The row order matters too,
    // because the expected key lists follow it.
    static const QList<BrandDef> rows{
        row("github", QStringLiteral("GitHub"), std::nullopt, BrandDef::categoryDeveloper, {QStringLiteral("octocat")}),
        row("alipay", u"支付宝"_qs, QStringLiteral("Alipay"), BrandDef::categoryChina, {u"蚂蚁"_qs}),
        row("wechat", u"微信"_qs, std::nullopt, BrandDef::categoryChina, {QStringLiteral("weixin")}),
        row("bank", u"银行"_qs, QStringLiteral("Bank"), BrandDef::categoryGeneric, {QStringLiteral("finance")}),
    };
    return rows;
}

// Comparing keys instead of pointers checks the order of the matches as well as their number, and
// a failure prints readable text.
QStringList keysOf(const QList<const BrandDef*>& defs)
{
    QStringList keys;
    for (const BrandDef* def : defs)
        keys.append(def->key);
    return keys;
}

} // namespace

class IconPickerSheetTest : public QObject
{
    Q_OBJECT

private slots:
    void filtering_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("keys");
        const QString all = BrandIconListModel::allCategories;
        QTest::newRow("everything") << all << "" << QStringList{"github", "alipay", "wechat", "bank"};
        // A query of blanks counts as no query, so the whole category comes back.
        QTest::newRow("blanks only") << BrandDef::categoryChina << "   " << QStringList{"alipay", "wechat"};
        // Only the keyword "octocat" contains these letters, so the row passes only if keywords
        // are searched and case is ignored.
        QTest::newRow("keyword only") << all << "OCTO" << QStringList{"github"};
        QTest::newRow("upper and lower case alike") << all << "GitHub" << QStringList{"github"};
        QTest::newRow("english name") << all << "alip" << QStringList{"alipay"};
        QTest::newRow("chinese keyword as typed") << all << u"蚂蚁"_qs << QStringList{"alipay"};
        QTest::newRow("search inside a category") << BrandDef::categoryChina << "wei" << QStringList{"wechat"};
        // "octo" would find github among all categories. Inside the China category the result
        // stays empty instead of widening the search.
        QTest::newRow("match only elsewhere") << BrandDef::categoryChina << "octo" << QStringList{};
    }

    void filtering()
    {
        QFETCH(QString, category);
        QFETCH(QString, query);
        QFETCH(QStringList, keys);
        QCOMPARE(keysOf(BrandIconListModel::filtered(fixture(), category, query)), keys);
    }

    // The flag selects the Chinese name when true. When false the English name is used, or the
    // plain name if there is none, as for wechat.
    void labelsFollowTheLanguage()
    {
        const BrandDef& alipay = fixture().at(1);
        const BrandDef& wechat = fixture().at(2);
        QCOMPARE(BrandIconListModel::labelOf(alipay, false), QStringLiteral("Alipay"));
        QCOMPARE(BrandIconListModel::labelOf(wechat, false), u"微信"_qs);
        QCOMPARE(BrandIconListModel::labelOf(alipay, true), u"支付宝"_qs);
    }

    void autoDetectOnlyForAFixedIcon()
    {
        // No key and an empty key both mean that no icon is fixed, so neither offers the way back
        // to automatic detection.
        for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
            ScreenTestFixture screen;
            PendingTask<QString> pending(IconPickerSheet::show(screen.host(), key));
            // Waiting for the grid proves the sheet is built; without it the missing button below
            // would prove nothing.
            QTRY_VERIFY(screen.findByName("icon_picker_grid"));
            QVERIFY(!screen.findByName("btn_icon_auto_detect"));
        }
        ScreenTestFixture screen;
        PendingTask<QString> pending(IconPickerSheet::show(screen.host(), QStringLiteral("github")));
        QTRY_VERIFY(screen.findByName("btn_icon_auto_detect"));
        screen.findByName<QPushButton>("btn_icon_auto_detect")->click();
        QTRY_VERIFY(pending.done());
        // The answer holds an empty string, which a caller can tell apart from the missing value
        // of a dismissed sheet.
        QCOMPARE(pending.value(), std::optional<QString>(QString()));
    }

    void tileAnswersItsKeyAndEmptySearchShowsTheNotice()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(IconPickerSheet::show(screen.host(), std::nullopt));
        QTRY_VERIFY(screen.findByName("icon_picker_grid"));
        auto* grid = screen.findByName<QListView>("icon_picker_grid");
        QCOMPARE(grid->model()->rowCount(), int(BrandHelper::definitions().size()));
        // The category stays chosen through the search and its clearing; the category check
        // further down relies on that.
        screen.findByName<QAbstractButton>(QStringLiteral("icon_category_") + BrandDef::categoryChina)->click();
        auto* search = screen.findByName<QLineEdit>("icon_search_field");
        search->setText(QStringLiteral("zzzz-nothing"));
        // Read without waiting, so the filter has to run within setText(); a delayed search would
        // fail here.
        QVERIFY(screen.findByName("icon_picker_empty")->isVisible());
        QCOMPARE(screen.findByName<QLabel>("icon_picker_empty")->text(), QStringLiteral("No matching icons found"));
        QVERIFY(screen.findByName("icon_search_clear")->isVisible());
        screen.findByName<QAbstractButton>("icon_search_clear")->click();
        QCOMPARE(search->text(), QString());
        QVERIFY(grid->isVisible());
        const QModelIndex first = grid->model()->index(0, 0);
        const QString key = first.data(BrandIconListModel::KeyRole).toString();
        QCOMPARE(BrandHelper::findByKey(key)->category, BrandDef::categoryChina);
        // visualRect() gives viewport coordinates, so the click must go to the viewport and not to
        // the view itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(first).center());
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.value(), std::optional<QString>(key));
    }

    void dismissedGivesNone()
    {
        ScreenTestFixture screen;
        PendingTask<QString> pending(IconPickerSheet::show(screen.host(), QStringLiteral("github")));
        QTRY_VERIFY(screen.findByName("icon_search_field"));
        QTest::keyClick(screen.findByName("icon_search_field"), Qt::Key_Escape);
        QTRY_VERIFY(pending.done());
        // The key the sheet was opened with is not handed back on dismissal.
        QVERIFY(!pending.value());
    }
};

// Widgets need a QApplication, which this macro creates. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(IconPickerSheetTest)
#include "icon_picker_sheet_test.moc"
