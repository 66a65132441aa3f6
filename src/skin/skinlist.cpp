/*
 * Presents a Qt tree view as a flat report list with the operations of a platform list control.
 * Texts, images, indents and row records live in the model, while selection and focus live in the
 * view's selection model, so GetItem and SetItem gather from and spread to both. Cell styles sit
 * in the row records and column defaults in a record of the same shape; inserting or deleting a
 * column shifts the slots of all of them together. Records are created late, when a row first
 * needs item data or a style of its own.
 */
#include "skinlist.h"

#include "platform/markup.h"
#include "skinface.h"
#include "skinlistdelegate.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

CSkinList::CSkinList(QWidget* parent)
    : QTreeView(parent), m_header(new CSkinHeader(this)), m_model(new CSkinListModel(this)) {
    // The settings from here to the focus one flatten the tree: no branch marks, no expanding, no
    // indentation, and focus drawn across the whole row. Uniform heights let the view measure one
    // row instead of each, which keeps long lists fast.
    setModel(m_model);
    setHeader(m_header);
    setItemDelegate(new CSkinListDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are not lit up under the mouse.
    viewport()->setAttribute(Qt::WA_Hover, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Highlight, m_crSelected);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(pal);
    connect(m_header, &QHeaderView::sectionClicked, this, &CSkinList::ColumnClick);
}

// The model and its records go with the view.
CSkinList::~CSkinList() = default;

bool CSkinList::event(QEvent* event) {
    // Polish arrives before the list is first shown. The flag keeps it from loading the face again
    // when PreSubclassWindow has already been called directly.
    if (event->type() == QEvent::Polish && !m_bSubclassed) PreSubclassWindow();
    return QTreeView::event(event);
}

void CSkinList::PreSubclassWindow() {
    m_bSubclassed = true;
    SetSkin(m_strFaceName);
}

bool CSkinList::SetSkin(const QString& name) {
    // The name is kept even when loading fails, so FaceName tells what was asked for, not what is
    // shown.
    m_strFaceName = name;
    return LoadSkin(m_strFaceName);
}

bool CSkinList::LoadSkin(const QString& name) {
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "List", xml)) return false;
    if (xml.FindElem("Image")) m_pRowImage = FaceImage(xml.GetData());
    if (xml.FindElem("Header")) m_header->SetSkin(QString::fromStdString(xml.GetData()));
    if (xml.FindElem("Progress")) m_progress.SetSkin(QString::fromStdString(xml.GetData()));
    viewport()->update();
    return true;
}

std::unique_ptr<tagLISTITEMDATA> CSkinList::NewRecord(uintptr_t data) const {
    // One empty style slot per present column; later column changes keep the count in step.
    auto record = std::make_unique<tagLISTITEMDATA>(static_cast<size_t>(GetColumnCount()));
    record->data = data;
    return record;
}

// The row must exist, which callers check first with IsRow: the record is dereferenced without a
// test. A record made here starts with item data 0.
tagLISTITEMDATA& CSkinList::RecordOf(int row) {
    if (m_model->Record(row) == nullptr) m_model->SetRecord(row, NewRecord(0));
    return *m_model->Record(row);
}

int CSkinList::InsertColumn(int position, const QString& heading, int format, int width,
                            int /*subItem*/) {
    const int at = m_model->InsertColumn(position, heading, format);
    // A negative result is passed on before any style slot is touched. Otherwise at is the place
    // the model really used, and the header section and the style slots must follow it rather than
    // position.
    if (at < 0) return at;
    if (width >= 0) m_header->resizeSection(at, width);
    // Shifts the later styles along with their columns: inserting at 1 turns slots A, B, C into A,
    // none, B, C. The clamp appends the slot when a record is shorter than at.
    auto insertSlot = [at](tagLISTITEMDATA& record) {
        const int slot = std::min(at, record.Count());
        record.styles.insert(record.styles.begin() + slot, nullptr);
    };
    insertSlot(m_columnDefaults);
    m_model->ForEachRecord(insertSlot);
    return at;
}

// A field counts only when its mask bit is set; otherwise the heading is empty, the format
// left-aligned and the width the header's default.
int CSkinList::InsertColumn(int position, const LVCOLUMN& column) {
    return InsertColumn(position, (column.mask & LVCF_TEXT) ? column.text : QString(),
                        (column.mask & LVCF_FMT) ? column.fmt : LVCFMT_LEFT,
                        (column.mask & LVCF_WIDTH) ? column.cx : -1,
                        (column.mask & LVCF_SUBITEM) ? column.iSubItem : -1);
}

bool CSkinList::DeleteColumn(int column) {
    // The model goes first because it judges whether the column exists; on failure the slots stay
    // as they are, and after success column is a valid index for them.
    if (!m_model->RemoveColumn(column)) return false;
    auto removeSlot = [column](tagLISTITEMDATA& record) {
        if (column < record.Count()) record.styles.erase(record.styles.begin() + column);
    };
    removeSlot(m_columnDefaults);
    m_model->ForEachRecord(removeSlot);
    return true;
}

int CSkinList::GetColumnCount() const {
    return m_model->columnCount();
}

bool CSkinList::SetColumnStyle(unsigned column, const tagCELLSTYLE* style) {
    // Since column is unsigned, a negative number passed by a caller becomes a huge one and is
    // refused here as well.
    if (column >= static_cast<unsigned>(m_columnDefaults.Count())) return false;
    auto& slot = m_columnDefaults.styles[column];
    if (style == nullptr)
        slot.reset();
    else
        slot = std::make_unique<tagCELLSTYLE>(*style);
    // Repaints everything, since the default shows in each row that has no style of its own for
    // this column.
    viewport()->update();
    return true;
}

bool CSkinList::SetCellStyle(int row, int column, const tagCELLSTYLE* style) {
    if (!m_model->IsRow(row)) return false;
    // The record is made before the column is looked at, so even a null style or an unknown column
    // leaves the row with one.
    tagLISTITEMDATA& record = RecordOf(row);
    if (column < 0 || column >= record.Count()) return true;
    auto& slot = record.styles[static_cast<size_t>(column)];
    if (style == nullptr)
        slot.reset();
    else
        slot = std::make_unique<tagCELLSTYLE>(*style);
    update(m_model->index(row, column));
    return true;
}

// Looks in the row's own slot first and falls back to the column default when there is no record
// or the slot is empty. A null style pointer just asks whether a style exists.
bool CSkinList::GetCellStyle(int row, int column, tagCELLSTYLE* style) const {
    if (column < 0) return false;
    const tagCELLSTYLE* found = nullptr;
    if (const tagLISTITEMDATA* record = m_model->Record(row);
        record != nullptr && column < record->Count())
        found = record->styles[static_cast<size_t>(column)].get();
    if (found == nullptr && column < m_columnDefaults.Count())
        found = m_columnDefaults.styles[static_cast<size_t>(column)].get();
    if (found == nullptr) return false;
    if (style != nullptr) *style = *found;
    return true;
}

bool CSkinList::SetItemData(int row, uintptr_t data) {
    if (!m_model->IsRow(row)) return false;
    RecordOf(row).data = data;
    return true;
}

uintptr_t CSkinList::GetItemData(int row) const {
    const tagLISTITEMDATA* record = m_model->Record(row);
    return record != nullptr ? record->data : 0;
}

bool CSkinList::IsSelected(int row) const {
    return selectionModel()->isRowSelected(row, QModelIndex());
}

// Adds or removes this one row and leaves the selection of other rows alone; the Rows flag extends
// column 0 to the full row.
void CSkinList::SetSelected(int row, bool selected) {
    selectionModel()->select(m_model->index(row, 0), (selected ? QItemSelectionModel::Select
                                                               : QItemSelectionModel::Deselect) |
                                                         QItemSelectionModel::Rows);
}

void CSkinList::SetFocused(int row) {
    // NoUpdate moves the focus without changing the selection, so the two states can be set
    // independently.
    selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

bool CSkinList::GetItem(LVITEM* item) const {
    if (item == nullptr || !m_model->IsRow(item->iItem)) return false;
    const int row = item->iItem;
    // Column 0 is accepted even while the list has no columns; a higher one must exist.
    if (item->iSubItem < 0 || (item->iSubItem > 0 && item->iSubItem >= GetColumnCount()))
        return false;
    if (item->mask & LVIF_TEXT) item->text = m_model->Text(row, item->iSubItem);
    if (item->mask & LVIF_IMAGE) item->iImage = m_model->Image(row);
    if (item->mask & LVIF_INDENT) item->iIndent = m_model->Indent(row);
    if (item->mask & LVIF_STATE) {
        unsigned state = IsSelected(row) ? unsigned{LVIS_SELECTED} : 0u;
        if (currentIndex().isValid() && currentIndex().row() == row) state |= LVIS_FOCUSED;
        // Reports just the states asked about: for a row both selected and focused, a stateMask of
        // LVIS_SELECTED returns LVIS_SELECTED alone.
        item->state = state & item->stateMask;
    }
    if (item->mask & LVIF_PARAM) {
        if (const tagLISTITEMDATA* record = m_model->Record(row))
            item->lParam = static_cast<intptr_t>(record->data);
    }
    return true;
}

bool CSkinList::SetItem(const LVITEM* item) {
    if (item == nullptr || !m_model->IsRow(item->iItem)) return false;
    const int row = item->iItem;
    if (item->iSubItem < 0 || (item->iSubItem > 0 && item->iSubItem >= GetColumnCount()))
        return false;
    if (item->mask & LVIF_TEXT) m_model->SetText(row, item->iSubItem, item->text);
    // A row has a single image, so an image given for another column is ignored. Indent, state and
    // item data also belong to the row, but are applied whatever the column.
    if ((item->mask & LVIF_IMAGE) && item->iSubItem == 0) m_model->SetImage(row, item->iImage);
    ApplyIndentAndState(row, *item);
    if (item->mask & LVIF_PARAM) RecordOf(row).data = static_cast<uintptr_t>(item->lParam);
    return true;
}

void CSkinList::ApplyIndentAndState(int row, const LVITEM& item) {
    if (item.mask & LVIF_INDENT) m_model->SetIndent(row, item.iIndent);
    if (item.mask & LVIF_STATE) {
        // stateMask names the states to change and state gives their new values. Selection can be
        // set or cleared this way; focus can only be given, and a request to clear it does
        // nothing.
        if (item.stateMask & LVIS_SELECTED) SetSelected(row, item.state & LVIS_SELECTED);
        if ((item.stateMask & LVIS_FOCUSED) && (item.state & LVIS_FOCUSED)) SetFocused(row);
    }
}

bool CSkinList::SetItem(int row, int subItem, unsigned mask, const QString& text, int image,
                        unsigned state, unsigned stateMask, intptr_t lParam) {
    // The indent is read only with LVIF_INDENT in the mask.
    return SetItem(row, subItem, mask, text, image, state, stateMask, lParam, 0);
}

bool CSkinList::SetItem(int row, int subItem, unsigned mask, const QString& text, int image,
                        unsigned state, unsigned stateMask, intptr_t lParam, int indent) {
    LVITEM item;
    item.mask = mask;
    item.iItem = row;
    item.iSubItem = subItem;
    item.text = text;
    item.iImage = image;
    item.state = state;
    item.stateMask = stateMask;
    item.lParam = lParam;
    item.iIndent = indent;
    return SetItem(&item);
}

int CSkinList::InsertItem(const LVITEM* item) {
    // A row is created through its first column; texts of other columns are set afterwards with
    // SetItem or SetItemText.
    if (item == nullptr || item->iSubItem != 0) return -1;
    std::unique_ptr<tagLISTITEMDATA> record;
    // A row inserted with item data 0 gets no record.
    if ((item->mask & LVIF_PARAM) && item->lParam != 0)
        record = NewRecord(static_cast<uintptr_t>(item->lParam));
    const int row =
        m_model->InsertRow(item->iItem, (item->mask & LVIF_TEXT) ? item->text : QString(),
                           (item->mask & LVIF_IMAGE) ? item->iImage : 0, std::move(record));
    // State and indent need an existing row, so they come after the insertion and use the row the
    // model returned, which is also what the caller gets.
    if (row < 0) return row;
    ApplyIndentAndState(row, *item);
    return row;
}

int CSkinList::InsertItem(unsigned mask, int row, const QString& text, unsigned state,
                          unsigned stateMask, int image, intptr_t lParam) {
    LVITEM item;
    item.mask = mask;
    item.iItem = row;
    item.text = text;
    item.state = state;
    item.stateMask = stateMask;
    item.iImage = image;
    item.lParam = lParam;
    return InsertItem(&item);
}

int CSkinList::InsertItem(int row, const QString& text) {
    return m_model->InsertRow(row, text, 0, nullptr);
}

int CSkinList::InsertItem(int row, const QString& text, int image) {
    return m_model->InsertRow(row, text, image, nullptr);
}

bool CSkinList::DeleteItem(int row) {
    return m_model->RemoveRow(row);
}

bool CSkinList::DeleteAllItems() {
    m_model->RemoveAllRows();
    return true;
}

int CSkinList::GetItemCount() const {
    return m_model->rowCount();
}

bool CSkinList::SetItemText(int row, int column, const QString& text) {
    return m_model->SetText(row, column, text);
}

QString CSkinList::GetItemText(int row, int column) const {
    return m_model->Text(row, column);
}

bool CSkinList::SortItems(CompareFunc compare, intptr_t param) {
    if (compare == nullptr) return false;
    // The model's comparison takes two item data values, so param is bound here. Rows are compared
    // by their item data, not by their texts.
    m_model->Sort([compare, param](uintptr_t a, uintptr_t b) { return compare(a, b, param); });
    return true;
}

void CSkinList::SetExtendedStyle(unsigned style) {
    m_uExStyle = style;
    viewport()->update();
}

void CSkinList::SetImageList(std::vector<QImage> images) {
    int side = 0;
    // The icon area is a square that holds the largest side of any image: 16x12 and 20x18 give
    // 20x20. It is measured before the move hands the images over, and an empty list keeps the
    // former icon size.
    for (const QImage& image : images) side = std::max({side, image.width(), image.height()});
    m_model->SetImageList(std::move(images));
    if (side > 0) setIconSize(QSize(side, side));
}

int CSkinList::TextCellWidth(const QStringList& texts) const {
    // Glyph advances are fractional: rounded down, a text that just fits would be cut.  The grid
    // line takes the cell's last pixel.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
    // A widest text of 40.2 pixels counts as 41, plus 1 for the grid line and a margin on both
    // sides. Without texts, just the line and margins remain.
    return static_cast<int>(std::ceil(widest)) + 1 + 2 * kTextCellMargin;
}

void CSkinList::FitColumns() {
    // No column is left out and no width is held back.
    m_header->FitColumns(-1, 0);
}

void CSkinList::SetSelectedColor(const QColor& color) {
    // The colour is kept both here and as the palette's Highlight; change them together, or
    // SelectedColor would no longer match the palette.
    m_crSelected = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, color);
    setPalette(pal);
    viewport()->update();
}

void CSkinList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    // The cells are painted first so that the grid lines lie on top of their backgrounds.
    QTreeView::drawRow(painter, option, index);
    if (!(m_uExStyle & LVS_EX_GRIDLINES)) return;
    painter->save();
    painter->setPen(QColor(0xE0, 0xE0, 0xE0));
    const QRect row = option.rect;
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    for (int i = 0; i < m_header->count(); ++i) {
        // The line takes the column's own last pixel, as TextCellWidth allows for: a column at 0
        // that is 80 wide gets its line at 79. Viewport positions keep the lines in place when the
        // list is scrolled sideways.
        const int right = m_header->sectionViewportPosition(i) + m_header->sectionSize(i) - 1;
        painter->drawLine(right, row.top(), right, row.bottom());
    }
    painter->restore();
}
