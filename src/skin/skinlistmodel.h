#pragma once

#include "skinlisttypes.h"

#include <QAbstractTableModel>
#include <QImage>

#include <functional>
#include <memory>
#include <vector>

// The rows and columns of a skinned list, as a report-style list control keeps them: per row the
// text of every column, an image index into the list's image list, an indent and the list's own
// record (null until the list gives the row one).  GUI thread only.
class CSkinListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The caller's item data of a row (0 for a row without a record); sorting reads it.
    static constexpr int ItemDataRole = Qt::UserRole;

    explicit CSkinListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Inserts a column at position (at the end when position is beyond the last column); its
    // index, or -1 for a negative position.
    int InsertColumn(int position, const QString& heading, int format);
    bool RemoveColumn(int column);
    int ColumnFormat(int column) const;
    QString ColumnHeading(int column) const;

    // Inserts a row at position (at the end when beyond the last row); its index, or -1 for a
    // negative position.
    int InsertRow(int position, const QString& text, int image,
                  std::unique_ptr<tagLISTITEMDATA> record);
    bool RemoveRow(int row);
    void RemoveAllRows();
    bool IsRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }

    bool SetText(int row, int column, const QString& text);
    QString Text(int row, int column) const;
    bool SetImage(int row, int image);
    int Image(int row) const;
    bool SetIndent(int row, int indent);
    int Indent(int row) const;

    // The row's record, owned by the model; null without one.
    tagLISTITEMDATA* Record(int row) const;
    void SetRecord(int row, std::unique_ptr<tagLISTITEMDATA> record);
    // Calls visit for the record of every row that has one.
    void ForEachRecord(const std::function<void(tagLISTITEMDATA&)>& visit);

    // Reorders the rows so that compare(item data of a, item data of b) < 0 puts a first; rows
    // that compare equal keep their order.  Selection and current row follow their rows.
    void Sort(const std::function<int(uintptr_t, uintptr_t)>& compare);

    // Images for the rows' image indexes (shown in the first column of rows drawn by default).
    void SetImageList(std::vector<QImage> images);
    const std::vector<QImage>& ImageList() const { return m_images; }

private:
    struct Column {
        QString heading;
        int format = LVCFMT_LEFT;
    };
    struct Row {
        std::vector<QString> texts;  // by column; missing entries are empty
        int image = 0;
        int indent = 0;
        std::unique_ptr<tagLISTITEMDATA> record;
    };

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    std::vector<QImage> m_images;
};
