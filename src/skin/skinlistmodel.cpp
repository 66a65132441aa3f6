/*
 * Keeps the list's rows and columns in vectors and serves them to Qt's views through the table
 * model interface. Structural changes run between the begin and end calls that Qt requires, so
 * that views and persistent indexes stay right, and changes of a cell's content are announced with
 * dataChanged. A row may store fewer texts than there are columns; reading fills the gap with an
 * empty string, and writing extends the row. Each row owns its record, so a record moves with its
 * row when sorted and dies with it when removed.
 */
#include "skinlistmodel.h"

#include <algorithm>
#include <numeric>

namespace {

// Only the two lowest bits choose the alignment, so other format bits do no harm. The value 3
// falls to the default, left.
Qt::Alignment AlignmentOf(int format) {
    switch (format & 3) {
        case LVCFMT_RIGHT:
            return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

}  // namespace

CSkinListModel::CSkinListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A valid parent means a cell, and the cells of a table have no children; Qt's models must then
// report 0.
int CSkinListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CSkinListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CSkinListModel::data(const QModelIndex& index, int role) const {
    // Only the row is checked here, because Text() and ColumnFormat() check the column themselves.
    if (!index.isValid() || !IsRow(index.row())) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return Text(index.row(), index.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(AlignmentOf(ColumnFormat(index.column())));
        case Qt::DecorationRole:
            // An index outside the image list gives no decoration, so rows may be given their
            // image indexes before the images arrive.
            if (index.column() == 0 && row.image >= 0 &&
                row.image < static_cast<int>(m_images.size()))
                return m_images[static_cast<size_t>(row.image)];
            return {};
        case ItemDataRole:
            return QVariant::fromValue<qulonglong>(row.record ? row.record->data : 0);
        default:
            return {};
    }
}

QVariant CSkinListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole) return m_columns[static_cast<size_t>(section)].heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(m_columns[static_cast<size_t>(section)].format));
    return {};
}

Qt::ItemFlags CSkinListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int CSkinListModel::InsertColumn(int position, const QString& heading, int format) {
    if (position < 0) return -1;
    const int at = std::min(position, static_cast<int>(m_columns.size()));
    beginInsertColumns(QModelIndex(), at, at);
    m_columns.insert(m_columns.begin() + at, Column{heading, format});
    // Texts from the new column onwards move one place right. A row that stores too few texts to
    // reach the column is left alone, since its missing entries already read as empty. With texts
    // {A, B}, inserting at 1 gives {A, empty, B}, and inserting at 2 changes nothing.
    for (Row& row : m_rows) {
        if (static_cast<int>(row.texts.size()) > at)
            row.texts.insert(row.texts.begin() + at, QString());
    }
    endInsertColumns();
    return at;
}

bool CSkinListModel::RemoveColumn(int column) {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return false;
    beginRemoveColumns(QModelIndex(), column, column);
    m_columns.erase(m_columns.begin() + column);
    // The stored texts close the gap together with the columns; otherwise later texts would show
    // under the wrong headings.
    for (Row& row : m_rows) {
        if (static_cast<int>(row.texts.size()) > column)
            row.texts.erase(row.texts.begin() + column);
    }
    endRemoveColumns();
    return true;
}

int CSkinListModel::ColumnFormat(int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return LVCFMT_LEFT;
    return m_columns[static_cast<size_t>(column)].format;
}

QString CSkinListModel::ColumnHeading(int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return {};
    return m_columns[static_cast<size_t>(column)].heading;
}

int CSkinListModel::InsertRow(int position, const QString& text, int image,
                              std::unique_ptr<tagLISTITEMDATA> record) {
    if (position < 0) return -1;
    const int at = std::min(position, static_cast<int>(m_rows.size()));
    beginInsertRows(QModelIndex(), at, at);
    // Only the text of column 0 is stored; SetText() adds the others when they are set.
    Row row;
    row.texts.push_back(text);
    row.image = image;
    row.record = std::move(record);
    m_rows.insert(m_rows.begin() + at, std::move(row));
    endInsertRows();
    return at;
}

// The row's record is destroyed here, so a pointer obtained from Record() must not be used
// afterwards.
bool CSkinListModel::RemoveRow(int row) {
    if (!IsRow(row)) return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return true;
}

void CSkinListModel::RemoveAllRows() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

bool CSkinListModel::SetText(int row, int column, const QString& text) {
    if (!IsRow(row) || column < 0) return false;
    // Column 0 is accepted even while the list has no columns, just as InsertRow() stores a first
    // text without looking at the columns.
    if (column > 0 && column >= static_cast<int>(m_columns.size())) return false;
    std::vector<QString>& texts = m_rows[static_cast<size_t>(row)].texts;
    if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
    texts[static_cast<size_t>(column)] = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

QString CSkinListModel::Text(int row, int column) const {
    if (!IsRow(row) || column < 0) return {};
    const std::vector<QString>& texts = m_rows[static_cast<size_t>(row)].texts;
    return column < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(column)] : QString();
}

bool CSkinListModel::SetImage(int row, int image) {
    if (!IsRow(row)) return false;
    m_rows[static_cast<size_t>(row)].image = image;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
    return true;
}

// A missing row also gives 0, which is a valid image index too; callers that must tell them apart
// ask IsRow() first.
int CSkinListModel::Image(int row) const {
    return IsRow(row) ? m_rows[static_cast<size_t>(row)].image : 0;
}

// data() does not report the indent, so no change is announced.
bool CSkinListModel::SetIndent(int row, int indent) {
    if (!IsRow(row)) return false;
    m_rows[static_cast<size_t>(row)].indent = indent;
    return true;
}

int CSkinListModel::Indent(int row) const {
    return IsRow(row) ? m_rows[static_cast<size_t>(row)].indent : 0;
}

tagLISTITEMDATA* CSkinListModel::Record(int row) const {
    return IsRow(row) ? m_rows[static_cast<size_t>(row)].record.get() : nullptr;
}

// The old record is destroyed, which ends the life of pointers to it. The whole row is announced
// without naming roles, which tells views that anything in it may have changed. For a missing row
// the new record is simply destroyed.
void CSkinListModel::SetRecord(int row, std::unique_ptr<tagLISTITEMDATA> record) {
    if (!IsRow(row)) return;
    m_rows[static_cast<size_t>(row)].record = std::move(record);
    if (!m_columns.empty())
        emit dataChanged(index(row, 0), index(row, static_cast<int>(m_columns.size()) - 1));
}

// The visitor may change the records but must not add or remove rows, since that would invalidate
// the running loop.
void CSkinListModel::ForEachRecord(const std::function<void(tagLISTITEMDATA&)>& visit) {
    for (Row& row : m_rows) {
        if (row.record) visit(*row.record);
    }
}

// The order is worked out on row numbers first, so compare sees the rows in their old places and
// nothing has moved yet if it throws. A row without a record is compared as 0. The comparison must
// be consistent, as std::stable_sort requires.
void CSkinListModel::Sort(const std::function<int(uintptr_t, uintptr_t)>& compare) {
    if (m_rows.size() < 2) return;
    auto dataOf = [](const Row& row) { return row.record ? row.record->data : uintptr_t{0}; };
    std::vector<size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return compare(dataOf(m_rows[a]), dataOf(m_rows[b])) < 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // This is the inverse of order, from old row to new row. With order {2, 0, 1} the old row 2
    // comes first, and newRowOf becomes {1, 2, 0}.
    std::vector<int> newRowOf(m_rows.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(m_rows[order[i]]));
    }
    m_rows = std::move(sorted);
    // The list is read only after layoutAboutToBeChanged, because views and selection models may
    // create persistent indexes in answer to that signal.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CSkinListModel::SetImageList(std::vector<QImage> images) {
    m_images = std::move(images);
    // Only column 0 shows images, so the announcement covers that column alone. Without rows or
    // columns there is no valid index to announce.
    if (!m_rows.empty() && !m_columns.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, 0),
                         {Qt::DecorationRole});
}
