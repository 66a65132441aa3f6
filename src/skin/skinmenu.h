#pragma once

#include <QColor>
#include <QImage>
#include <QMenu>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

// Menu item flags, as menu descriptions and the menu operations take them.
enum : unsigned {
    MF_BYCOMMAND = 0x0,
    MF_STRING = 0x0,
    MF_ENABLED = 0x0,
    MF_UNCHECKED = 0x0,
    MF_GRAYED = 0x1,
    MF_DISABLED = 0x2,
    MF_CHECKED = 0x8,
    MF_POPUP = 0x10,
    MF_OWNERDRAW = 0x100,
    MF_BYPOSITION = 0x400,
    MF_SEPARATOR = 0x800,
};

// The id of an item that opens a sub-menu.
inline constexpr unsigned kSubMenuItemId = 0xFFFFFFFFu;

// One item of a menu description (what a menu resource holds): a command, a separator
// (MF_SEPARATOR) or a sub-menu (MF_POPUP, with its items).
struct MenuResourceItem {
    unsigned id = 0;
    QString text;
    unsigned flags = 0;
    std::vector<MenuResourceItem> popup;
};

class CSkinMenu;

// The record of one menu item; owned by the menu that lists it.
struct tagMENUITEM {
    QString text;
    unsigned id = 0;  // 0 separator, kSubMenuItemId for a sub-menu, else the command
    int imageIndex = -1;
    int bitmapIndex = -1;  // -1: no picture from the bitmap strip
    int reserved = -1;
    const std::vector<QImage>* imageList = nullptr;  // the owning menu's
    int reserved2 = 0;
    std::unique_ptr<CSkinMenu> subMenu;  // the sub-menu this item opens
    QAction* action = nullptr;           // the menu entry that shows the record
    bool checked = false;  // the entry's check mark (an entry never toggles itself when chosen)
};

// The owner-drawn menu of the client (tray menu, the main window's menus, the tab menu): a
// description is rebuilt item by item, each item with a record; items are drawn on white, a
// light-blue band behind the highlighted item, a paler band behind a checked one, separators as
// an etched line.  Commands are 19 pixels high, separators 10.  GUI thread only.
class CSkinMenu : public QMenu {
    Q_OBJECT

public:
    explicit CSkinMenu(QWidget* parent = nullptr);
    ~CSkinMenu() override;

    // Empties the menu and rebuilds the description into it.  Always true.
    bool LoadMenu(const std::vector<MenuResourceItem>& resource);
    // Rebuilds every item of a plain menu into this one (appended), sub-menus as skinned
    // sub-menus.  A plain menu carries each command's id in its action's data().
    void BuildFrom(const QMenu* source);

    // The sub-menu of the item at position; null for a command, a separator or a position that
    // does not exist.
    CSkinMenu* GetSubMenu(int position) const;

    // position is an item position with MF_BYPOSITION (beyond the last item or negative: the
    // end), else a command id.  False when the item is not found.
    bool InsertMenu(int position, unsigned flags, unsigned id, const QString& text);
    bool AppendMenu(unsigned flags, unsigned id, const QString& text);
    // New text, and a new id unless newId is 0.
    bool ModifyMenu(int position, unsigned flags, unsigned newId, const QString& text);
    // Removes the item with its record and sub-menu.
    bool RemoveMenu(int position, unsigned flags);

    // The item's previous check state (MF_CHECKED or MF_UNCHECKED), or -1 when not found.
    int CheckMenuItem(unsigned item, unsigned flags);
    // Checks item check and unchecks the others from first to last.
    bool CheckMenuRadioItem(unsigned first, unsigned last, unsigned check, unsigned flags);
    // The item's previous state (MF_GRAYED or MF_ENABLED), or -1 when not found.
    int EnableMenuItem(unsigned item, unsigned flags);

    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    // The command id at position: 0 for a separator, kSubMenuItemId for a sub-menu or a position
    // that does not exist.
    unsigned GetMenuItemID(int position) const;
    const tagMENUITEM* Record(int position) const;

    // Shows the menu at a global position and waits for the choice: the chosen command's id, or
    // 0 when the menu was closed without one.
    unsigned TrackPopupMenu(const QPoint& globalPos);
    // The command id of an entry of this menu or of a plain menu.
    static unsigned CommandId(const QAction* action);

    // A picture strip shown at the left of every item (its top-left part, as high as the item).
    void LoadItemBitmap(const QImage& strip);
    // Every record whose id is the id of source's item p gets the bitmap index (count - p - 1).
    void AssignBitmapIndexes(const QMenu* source);

    // The pictures that items can show: a strip of 16 by 15 cells, left to right.
    void SetImageList(const QImage& strip);
    // The command's item shows picture index of the image list; false when there is no such item.
    bool SetItemImage(unsigned id, int index);

    void SetTextColor(const QColor& color);
    void SetBkColor(const QColor& color);
    void SetHighlightTextColor(const QColor& color);

    // The size of an item: separators keep the width given and are 10 high; other items are the
    // text's width + 16 (+30 with a picture, +15 for a sub-menu) by 19.
    virtual QSize MeasureItem(const tagMENUITEM& record, const QSize& given) const;
    virtual void DrawItem(QPainter& dc, const QRect& rect, bool selected,
                          const tagMENUITEM& record) const;

    // The room of an item's picture: the image size plus 4 at rect's top-left corner; measuring
    // only, its left edge moved to the image width + 6 past rect's left.  With draw, the record's
    // picture at (2, 2) inside, a pixel higher when raised, faded when blended.
    QRect DrawItemIcon(QPainter& dc, const QRect& rect, bool raised, bool onlyMeasure, bool blended,
                       bool draw, const tagMENUITEM& record) const;
    // The text in grey over its white copy one pixel lower right.
    void DrawEmbossedText(QPainter& dc, const QString& text, const QRect& rect) const;

    // The record whose entry the menu's style is measuring or drawing now.
    const tagMENUITEM* OptionRecord() const;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    // The position of the item that position and flags name, or -1.
    int Find(int position, unsigned flags) const;
    // Creates the entry of a record and puts it before the entry at index (the end when index is
    // the item count).
    void AddItem(int index, std::unique_ptr<tagMENUITEM> record, unsigned flags);
    void Clear();

    int m_nSeparatorHeight = 10;
    QSize m_bitmapSize;
    QImage m_bitmap;
    bool m_bBitmapLoaded = false;
    QColor m_crBackground{0xEF, 0xF3, 0xFF};
    QColor m_crHighlightText;
    std::vector<QImage> m_imageList;
    QColor m_crText;
    QSize m_imageSize{16, 15};
    std::vector<CSkinMenu*> m_subMenus;  // menus the colour setters pass their colour on to
    std::vector<std::unique_ptr<tagMENUITEM>> m_items;  // in item order
    mutable const QAction* m_optionAction = nullptr;
};
