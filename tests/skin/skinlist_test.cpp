#include "skin/skinlist.h"

#include "skin/skin.h"
#include "skin/skinlistdelegate.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>

using skintest::Rgb;

namespace {

const QColor kTrack(200, 200, 210), kFill(0, 170, 0), kHeaderBack(230, 240, 250);
const QColor kSplitter(40, 60, 200), kIcon(220, 100, 0);

QRgb C(const QColor& c) {
    return c.rgb() & 0xFFFFFF;
}

tagCELLSTYLE Style(uint8_t kind, unsigned format = 37) {
    tagCELLSTYLE style;
    style.kind = kind;
    style.format = format;
    return style;
}

class SkinListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A bar whose pieces are all 20 high, in one colour for the track and one for the fill.
        for (const char* name : {"TL", "TM", "TR"})
            skin_.AddImage(name, skintest::Solid(4, 20, kTrack));
        for (const char* name : {"FL", "FM", "FR"})
            skin_.AddImage(name, skintest::Solid(4, 20, kFill));
        skin_.AddImage("Back", skintest::Solid(6, 28, kHeaderBack));
        skin_.AddImage("Split", skintest::Solid(2, 10, kSplitter));
        skin_.AddImage("Icon", skintest::Solid(10, 10, kIcon));
        skin_.AddFace(skintest::Face("Bar", "Progress",
                                     {{"LeftImage", "TL"},
                                      {"MiddleImage", "TM"},
                                      {"RightImage", "TR"},
                                      {"FillLeftImage", "FL"},
                                      {"FillMiddleImage", "FM"},
                                      {"FillRightImage", "FR"}}));
        skin_.AddFace(
            skintest::Face("Head", "Header", {{"Image", "Back"}, {"SpliteImage", "Split"}}));
        skin_.AddFace(
            skintest::Face("GeneralList", "List", {{"Header", "Head"}, {"Progress", "Bar"}}));
        ASSERT_TRUE(skin_.Load());
    }

    // A list with the given column widths and rows of texts; row heights of at least 30 pixels.
    void Fill(const std::vector<int>& widths, const std::vector<QStringList>& rows) {
        for (size_t i = 0; i < widths.size(); ++i)
            ASSERT_EQ(list_.InsertColumn(static_cast<int>(i), QString("C%1").arg(i), LVCFMT_LEFT,
                                         widths[i]),
                      static_cast<int>(i));
        list_.SetImageList({skintest::Solid(30, 30, Qt::transparent)});
        for (size_t r = 0; r < rows.size(); ++r) {
            const int row = list_.InsertItem(static_cast<int>(r), rows[r].value(0));
            for (int c = 1; c < rows[r].size(); ++c) list_.SetItemText(row, c, rows[r][c]);
        }
    }

    // Shown without a current row, whose focus frame the style draws over the row.
    void Show(int width, int height) {
        list_.resize(width, height);
        list_.show();
        QApplication::processEvents();
        list_.selectionModel()->clearCurrentIndex();
    }

    QRect Cell(int row, int column) const {
        return list_.visualRect(list_.Model()->index(row, column));
    }

    skintest::SkinBuilder skin_;
    CSkinList list_;
};

}  // namespace

TEST_F(SkinListTest, ColumnStylesMoveWithTheirColumns) {
    Fill({50, 50, 50}, {{"a", "b", "c"}});
    const tagCELLSTYLE progress = Style(kCellProgress);
    const tagCELLSTYLE image = Style(kCellImage);
    const tagCELLSTYLE right = Style(kCellText, 0x8026);
    ASSERT_TRUE(list_.SetColumnStyle(1, &progress));
    ASSERT_TRUE(list_.SetCellStyle(0, 2, &image));
    EXPECT_FALSE(list_.SetColumnStyle(3, &right));  // no such column

    // A column inserted at 1: the default of column 1 and the cell style of column 2 move on.
    ASSERT_EQ(list_.InsertColumn(1, "new"), 1);
    tagCELLSTYLE got;
    EXPECT_FALSE(list_.GetCellStyle(0, 1, &got));
    ASSERT_TRUE(list_.GetCellStyle(0, 2, &got));
    EXPECT_EQ(got.kind, kCellProgress);
    ASSERT_TRUE(list_.GetCellStyle(0, 3, &got));
    EXPECT_EQ(got.kind, kCellImage);
    EXPECT_EQ(list_.GetItemText(0, 2), "b");

    // A column inserted beyond the end lands at the end and has no style.
    ASSERT_EQ(list_.InsertColumn(99, "end"), 4);
    EXPECT_FALSE(list_.GetCellStyle(0, 4, &got));
    ASSERT_TRUE(list_.SetColumnStyle(4, &right));

    // Deleting the last column drops its default: the index is gone.
    ASSERT_TRUE(list_.DeleteColumn(4));
    EXPECT_FALSE(list_.SetColumnStyle(4, &right));
    // Deleting column 2 drops its default; column 3's cell style moves to 2.
    ASSERT_TRUE(list_.DeleteColumn(2));
    ASSERT_TRUE(list_.GetCellStyle(0, 2, &got));
    EXPECT_EQ(got.kind, kCellImage);
    EXPECT_FALSE(list_.GetCellStyle(0, 1, &got));
    EXPECT_FALSE(list_.DeleteColumn(7));
    EXPECT_EQ(list_.GetColumnCount(), 3);

    // A cell's own style wins over its column's; clearing it brings the default back.
    ASSERT_TRUE(list_.SetColumnStyle(0, &right));
    ASSERT_TRUE(list_.SetCellStyle(0, 0, &progress));
    ASSERT_TRUE(list_.GetCellStyle(0, 0, &got));
    EXPECT_EQ(got.kind, kCellProgress);
    ASSERT_TRUE(list_.SetCellStyle(0, 0, nullptr));
    ASSERT_TRUE(list_.GetCellStyle(0, 0, &got));
    EXPECT_EQ(got.format, 0x8026u);
    EXPECT_TRUE(list_.SetCellStyle(0, 9, &progress));   // a column that does not exist: ignored
    EXPECT_FALSE(list_.SetCellStyle(5, 0, &progress));  // a row that does not exist
}

TEST_F(SkinListTest, ItemDataSurvivesInsertionAndSorting) {
    Fill({60, 60}, {});
    // Four ways to give rows their data.
    EXPECT_EQ(list_.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "e", 0, 0, 0, 5), 0);
    EXPECT_EQ(list_.GetItemData(0), 5u);
    EXPECT_EQ(list_.InsertItem(0, "i"), 0);
    ASSERT_TRUE(list_.SetItemData(0, 9));
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 1;
    item.text = "a";
    item.lParam = 1;
    EXPECT_EQ(list_.InsertItem(&item), 1);
    EXPECT_EQ(list_.InsertItem(99, "g"), 3);
    ASSERT_TRUE(list_.SetItem(3, 0, LVIF_PARAM, "", 0, 0, 0, 7));
    // A row inserted with item data 0 gets no record: its data is 0.
    EXPECT_EQ(list_.InsertItem(LVIF_TEXT | LVIF_PARAM, 4, "z", 0, 0, 0, 0), 4);
    // Rows before: i(9) a(1) e(5) g(7) z(0).
    const std::pair<const char*, uintptr_t> before[] = {
        {"i", 9}, {"a", 1}, {"e", 5}, {"g", 7}, {"z", 0}};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(list_.GetItemText(r, 0), before[r].first);
        EXPECT_EQ(list_.GetItemData(r), before[r].second) << r;
    }

    // GetItem hands out the caller's data; without a record lParam stays as passed.
    LVITEM get;
    get.mask = LVIF_PARAM | LVIF_TEXT;
    get.iItem = 2;
    get.lParam = 1234;
    ASSERT_TRUE(list_.GetItem(&get));
    EXPECT_EQ(get.lParam, 5);
    EXPECT_EQ(get.text, "e");
    get.iItem = 4;
    get.lParam = 1234;
    ASSERT_TRUE(list_.GetItem(&get));
    EXPECT_EQ(get.lParam, 1234);
    // With LVIF_IMAGE only, the image index and nothing else.
    ASSERT_TRUE(list_.SetItem(2, 0, LVIF_IMAGE, "", 3, 0, 0, 0));
    LVITEM image;
    image.mask = LVIF_IMAGE;
    image.iItem = 2;
    image.lParam = 77;
    ASSERT_TRUE(list_.GetItem(&image));
    EXPECT_EQ(image.iImage, 3);
    EXPECT_EQ(image.lParam, 77);
    EXPECT_EQ(list_.GetItemData(2), 5u);  // SetItem without LVIF_PARAM kept the data

    // Sorting hands the comparison the caller's data; the selection follows its row.
    ASSERT_TRUE(list_.SetItem(3, 0, LVIF_STATE, "", 0, LVIS_SELECTED, LVIS_SELECTED, 0));
    auto ascending = [](uintptr_t a, uintptr_t b, intptr_t sign) -> int {
        return static_cast<int>(sign) * ((a > b) - (a < b));
    };
    ASSERT_TRUE(list_.SortItems(ascending, 1));
    const std::pair<const char*, uintptr_t> after[] = {
        {"z", 0}, {"a", 1}, {"e", 5}, {"g", 7}, {"i", 9}};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(list_.GetItemText(r, 0), after[r].first);
        EXPECT_EQ(list_.GetItemData(r), after[r].second) << r;
        LVITEM state;
        state.mask = LVIF_STATE;
        state.stateMask = LVIS_SELECTED;
        state.iItem = r;
        ASSERT_TRUE(list_.GetItem(&state));
        EXPECT_EQ(state.state, r == 3 ? unsigned{LVIS_SELECTED} : 0u) << r;
    }
    ASSERT_TRUE(list_.SortItems(ascending, -1));
    EXPECT_EQ(list_.GetItemText(0, 0), "i");
    EXPECT_EQ(list_.GetItemData(4), 0u);
    EXPECT_FALSE(list_.SortItems(nullptr, 0));

    // Rows go with their records.
    EXPECT_FALSE(list_.DeleteItem(-1));
    EXPECT_FALSE(list_.DeleteItem(5));
    ASSERT_TRUE(list_.DeleteItem(0));
    EXPECT_EQ(list_.GetItemData(0), 7u);
    EXPECT_EQ(list_.GetItemData(-1), 0u);
    EXPECT_EQ(list_.GetItemData(17), 0u);
    EXPECT_FALSE(list_.SetItemData(17, 3));
    ASSERT_TRUE(list_.DeleteAllItems());
    EXPECT_EQ(list_.GetItemCount(), 0);
}

TEST_F(SkinListTest, CellStylesHoldOnRowsInsertedWithData) {
    Fill({60, 60, 60}, {});
    ASSERT_EQ(list_.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, "row", 0, 0, 0, 42), 0);
    const tagCELLSTYLE image = Style(kCellImage);
    ASSERT_TRUE(list_.SetCellStyle(0, 2, &image));
    tagCELLSTYLE got;
    ASSERT_TRUE(list_.GetCellStyle(0, 2, &got));
    EXPECT_EQ(got.kind, kCellImage);
    EXPECT_EQ(list_.GetItemData(0), 42u);
}

TEST_F(SkinListTest, ProgressCellsReadTheNumberBeforeTheLastPercentSign) {
    const std::pair<const char*, int> cases[] = {
        {"45.7%", 45},   {"0%", 0},      {"100%", 100},    {"150%", 100}, {"-5%", 0},
        {"%", 0},        {"abc%", 0},    {"50", 0},        {"", 0},       {"  12.9 %", 12},
        {"+7.5%", 7},    {"3%%", 3},     {"50% done", 50}, {"nan%", 0},   {"inf%", 100},
        {"1e999%", 100}, {"-1e999%", 0}, {"99.999%", 99},  {"1e1%", 10},
    };
    for (const auto& [text, position] : cases)
        EXPECT_EQ(ProgressCellPosition(QString::fromUtf8(text)), position) << text;
}

TEST_F(SkinListTest, ProgressCellDrawsItsBarAtThePosition) {
    // The bar's rectangle is the cell less 3 pixels left and top, 2 right and bottom: 1000 wide
    // in a 1005-wide column, so that the centred text stays clear of the fill's end at 45%.
    Fill({1005, 100}, {{"45.7%", "x"}, {"120%", "y"}, {"text", "z"}});
    const tagCELLSTYLE progress = Style(kCellProgress);
    ASSERT_TRUE(list_.SetColumnStyle(0, &progress));
    ASSERT_TRUE(list_.SetCellStyle(2, 0, nullptr));
    const tagCELLSTYLE plain = Style(kCellText);
    ASSERT_TRUE(list_.SetCellStyle(2, 0, &plain));
    Show(1200, 300);
    const QImage picture = skintest::Grab(list_.viewport());

    const QRect cell = Cell(0, 0);
    ASSERT_GE(cell.height(), 30);
    const int left = cell.x() + 3;
    const int y = cell.y() + 3 + (cell.height() - 5) / 2;
    EXPECT_EQ(Rgb(picture, left, y), C(kFill));
    EXPECT_EQ(Rgb(picture, left + 449, y), C(kFill));
    EXPECT_EQ(Rgb(picture, left + 450, y), C(kTrack));
    EXPECT_EQ(Rgb(picture, left + 999, y), C(kTrack));
    // Outside the bar: the cell's white.
    EXPECT_EQ(Rgb(picture, cell.x() + 1, y), 0xFFFFFFu);
    EXPECT_EQ(Rgb(picture, left + 1001, y), 0xFFFFFFu);

    // 120% is clamped: the fill ends at the bar's end, not in the next column.
    const QRect full = Cell(1, 0);
    const int y1 = full.y() + 3 + (full.height() - 5) / 2;
    EXPECT_EQ(Rgb(picture, left + 999, y1), C(kFill));
    EXPECT_EQ(Rgb(picture, left + 1001, y1), 0xFFFFFFu);
    EXPECT_EQ(Rgb(picture, Cell(1, 1).x() + 50, y1 - 8), 0xFFFFFFu);

    // A cell with its own text style shows no bar.
    const QRect text = Cell(2, 0);
    EXPECT_EQ(Rgb(picture, left + 1, text.y() + 3), 0xFFFFFFu);
}

TEST_F(SkinListTest, SelectedRowsGetTheBand) {
    Fill({100, 100, 100}, {{"a", "b", "c"}, {"d", "e", "f"}});
    const tagCELLSTYLE text = Style(kCellText);
    const tagCELLSTYLE image = Style(kCellImage);
    ASSERT_TRUE(list_.SetColumnStyle(1, &text));
    ASSERT_TRUE(list_.SetColumnStyle(2, &image));
    list_.SetItemText(0, 2, "Icon");
    list_.SetItemText(1, 2, "Icon");
    ASSERT_TRUE(list_.SetItem(1, 0, LVIF_STATE, "", 0, LVIS_SELECTED, LVIS_SELECTED, 0));
    Show(400, 200);
    const QImage picture = skintest::Grab(list_.viewport());
    const QRgb band = C(list_.SelectedColor());
    ASSERT_EQ(band, C(QColor(0xE0, 0xF6, 0xFF)));

    struct Probe {
        const char* what;
        int row, column;
        QRgb expected;  // near the cell's right end, away from text
    } probes[] = {
        {"selected, no style", 1, 0, band},          {"selected, text style", 1, 1, band},
        {"selected, image style", 1, 2, band},       {"unselected, no style", 0, 0, 0xFFFFFFu},
        {"unselected, text style", 0, 1, 0xFFFFFFu},
    };
    for (const Probe& p : probes) {
        const QRect cell = Cell(p.row, p.column);
        EXPECT_EQ(Rgb(picture, cell.right() - 3, cell.center().y()), p.expected) << p.what;
    }
    // Image cells draw the named image at the left, centred vertically, also on the band.
    for (int row : {0, 1}) {
        const QRect cell = Cell(row, 2);
        EXPECT_EQ(Rgb(picture, cell.x() + 5, cell.y() + cell.height() / 2), C(kIcon)) << row;
        EXPECT_EQ(Rgb(picture, cell.x() + 5, cell.y() + 1), row == 1 ? band : 0xFFFFFFu) << row;
    }

    // Another colour for selected rows.
    list_.SetSelectedColor(QColor(250, 220, 200));
    const QImage again = skintest::Grab(list_.viewport());
    const QRect cell = Cell(1, 0);
    EXPECT_EQ(Rgb(again, cell.right() - 3, cell.center().y()), C(QColor(250, 220, 200)));
}

TEST_F(SkinListTest, HeaderTakesItsFaceAndFitsColumns) {
    Fill({100, 100, 200}, {{"a"}});
    Show(420, 200);
    CSkinHeader* header = list_.Header();
    EXPECT_EQ(header->height(), 28);  // the background's height
    const QImage picture = skintest::Grab(header);
    // Background everywhere, splitters at every column's right end and after the last.
    EXPECT_EQ(Rgb(picture, 50, 2), C(kHeaderBack));
    EXPECT_EQ(Rgb(picture, 100, 28 - 10 - 2), C(kSplitter));
    EXPECT_EQ(Rgb(picture, 200, 28 - 10 - 2), C(kSplitter));
    EXPECT_EQ(Rgb(picture, 410, 2), C(kHeaderBack));

    // A header of its own, exactly 400 wide, for the fitting.
    CSkinListModel model;
    for (int i = 0; i < 3; ++i) model.InsertColumn(i, "c", LVCFMT_LEFT);
    CSkinHeader alone;
    alone.setModel(&model);
    alone.resize(400, 28);
    alone.show();
    ASSERT_EQ(alone.viewport()->width(), 400);
    struct Case {
        int skipped, skippedWidth;
        std::vector<int> expected;
    } cases[] = {
        {-1, 0, {100, 100, 200}},   // already 400 of 400
        {1, 100, {100, 100, 200}},  // the others already 300 of 300
        {-1, 100, {75, 75, 150}},  {2, 0, {200, 200, 200}},
        {0, 30, {100, 123, 246}},  // 370 shared 100:200, truncated
    };
    for (const Case& c : cases) {
        alone.resizeSection(0, 100);
        alone.resizeSection(1, 100);
        alone.resizeSection(2, 200);
        alone.FitColumns(c.skipped, c.skippedWidth);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(alone.sectionSize(i), c.expected[static_cast<size_t>(i)])
                << c.skipped << " " << c.skippedWidth << " column " << i;
    }
}
