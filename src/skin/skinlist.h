#pragma once

#include "skinheader.h"
#include "skinlistmodel.h"
#include "skinlisttypes.h"
#include "skinprogress.h"
#include "templatedialog.h"

#include <QColor>
#include <QStringList>
#include <QTreeView>

#include <cstdint>

// The report-style list of the client (the transfer lists, the update dialog): a skinned header,
// a background colour for selected rows and per-cell styles (text with its own alignment, a skin
// image named by the cell text, or a progress bar drawn from a cell text such as "45.7%").
//
// Every row that carries item data or a cell style has a record of the list's own; the caller's
// item data lives in it and is handed in and out unchanged, so callers use the list like a plain
// list control.  Every record has one style slot per column.  Face keys (kind "List", read in
// this order):
//   Image     row image (not drawn)
//   Header    the header's face
//   Progress  the face of the bar that draws progress cells
// GUI thread only.
class CSkinList : public QTreeView, public CDialogItemHook {
    Q_OBJECT

public:
    // Sorting: negative when the row with item data a comes first, positive when b does.
    using CompareFunc = int (*)(uintptr_t a, uintptr_t b, intptr_t param);

    explicit CSkinList(QWidget* parent = nullptr);
    ~CSkinList() override;

    // Stores the face name and loads it.
    bool SetSkin(const QString& name);
    // Reads the face of that name.  False (nothing changed) when it is missing, malformed or not
    // of kind "List".
    virtual bool LoadSkin(const QString& name);

    // Columns.  A new column gets no default style; the default styles of the columns after it
    // move along with them.  width -1 keeps the header's default width.
    int InsertColumn(int position, const QString& heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    int InsertColumn(int position, const LVCOLUMN& column);
    // Drops the column with its default style and every row's style for it.
    bool DeleteColumn(int column);
    int GetColumnCount() const;

    // The default style of a column; false for a column that does not exist.
    bool SetColumnStyle(unsigned column, const tagCELLSTYLE* style);
    // A cell's own style (null: none); the row gets a record when it has none.  A column that does
    // not exist is ignored.  False only for a row that does not exist.
    bool SetCellStyle(int row, int column, const tagCELLSTYLE* style);
    // The style the cell is drawn with: its own, else its column's default.  False when neither
    // exists.
    bool GetCellStyle(int row, int column, tagCELLSTYLE* style) const;

    // The caller's item data of a row; 0 for a row without a record or outside the list.
    bool SetItemData(int row, uintptr_t data);
    uintptr_t GetItemData(int row) const;

    // Rows, as a list control's operations; with LVIF_PARAM, lParam is the caller's item data.
    bool GetItem(LVITEM* item) const;
    bool SetItem(const LVITEM* item);
    bool SetItem(int row, int subItem, unsigned mask, const QString& text, int image,
                 unsigned state, unsigned stateMask, intptr_t lParam);
    bool SetItem(int row, int subItem, unsigned mask, const QString& text, int image,
                 unsigned state, unsigned stateMask, intptr_t lParam, int indent);
    int InsertItem(const LVITEM* item);
    int InsertItem(unsigned mask, int row, const QString& text, unsigned state, unsigned stateMask,
                   int image, intptr_t lParam);
    int InsertItem(int row, const QString& text);
    int InsertItem(int row, const QString& text, int image);
    bool DeleteItem(int row);
    bool DeleteAllItems();
    int GetItemCount() const;
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;

    // Reorders the rows with compare, which gets the rows' item data; rows that compare equal
    // keep their order.  False without a comparison.
    bool SortItems(CompareFunc compare, intptr_t param);

    // LVS_EX_GRIDLINES draws lines between the cells; rows are always selected whole.
    void SetExtendedStyle(unsigned style);
    unsigned GetExtendedStyle() const { return m_uExStyle; }
    // Images for the rows' image indexes.
    void SetImageList(std::vector<QImage> images);

    // Scales the columns to fill the list's width.
    void FitColumns();
    // The width a text cell needs to show each of texts whole in the list's font, its margins
    // included.
    int TextCellWidth(const QStringList& texts) const;
    void SetSelectedColor(const QColor& color);
    const QColor& SelectedColor() const { return m_crSelected; }

    CSkinHeader* Header() const { return m_header; }
    CSkinProgress& Progress() { return m_progress; }
    CSkinListModel* Model() const { return m_model; }
    const QString& FaceName() const { return m_strFaceName; }

    // Applies the face.  A dialog template calls it once the list stands at its place; other
    // lists get it when they are first polished.
    void PreSubclassWindow() override;

signals:
    // A heading was clicked.
    void ColumnClick(int column);

protected:
    bool event(QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    bool IsSelected(int row) const;
    void SetSelected(int row, bool selected);
    void SetFocused(int row);
    // The indent and the selected and focused states an item names in its mask.
    void ApplyIndentAndState(int row, const LVITEM& item);
    std::unique_ptr<tagLISTITEMDATA> NewRecord(uintptr_t data) const;
    tagLISTITEMDATA& RecordOf(int row);

    QColor m_crSelected{0xE0, 0xF6, 0xFF};
    CSkinHeader* m_header;  // owned by the view
    QString m_strFaceName = QStringLiteral("GeneralList");
    SkinImagePtr m_pRowImage;
    CSkinProgress m_progress;  // never shown: draws the progress cells
    tagLISTITEMDATA m_columnDefaults;
    CSkinListModel* m_model;  // owned by the view
    unsigned m_uExStyle = 0;
    bool m_bSubclassed = false;
};
