/*
 * Builds menus whose items are described by records and drawn by the menu itself through one
 * shared style. Each record is paired with a QAction, and the record vector and the menu's action
 * list are kept in the same order, so a position means the same item in both. When Qt measures or
 * draws an item it first prepares a style option; the menu notes the action there, and the style
 * then looks up its record and calls back for size or drawing. Enabled state lives in the action,
 * the check mark in the record. Sub-menus are owned by their records.
 */
#include "skinmenu.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace {

const QColor kHighlightBand(0xDC, 0xF2, 0xFC);
const QColor kCheckedBand(0xB6, 0xE0, 0xF9);
const QColor kEtchDark(0x40, 0x00, 0x80);
const QColor kBorder(0x8A, 0x8A, 0x8A);
// The platform's menus give every owner-drawn item the room of a check mark beyond the width the
// item asks for; the text, drawn 27 pixels in, needs it.  Beyond that a margin keeps the end of
// the longest text off the panel's border.
constexpr int kCheckMarkRoom = 15;
constexpr int kTextEndMargin = 10;

// Hands the measuring and drawing of the items of every skinned menu to the menu itself; the
// panel is white with a thin border and no margins, so that items stand at their own sizes.
class SkinMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_MenuPanelWidth:
                return 1;
            case PM_MenuHMargin:
            case PM_MenuVMargin:
            case PM_MenuTearoffHeight:
                return 0;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            if (const auto* menu = qobject_cast<const CSkinMenu*>(widget)) {
                if (const tagMENUITEM* record = menu->OptionRecord()) {
                    // The two extra widths add 25 pixels to what the menu asks for: an item
                    // measured at 96 pixels gets 121. The height is passed on as it is.
                    const QSize item = menu->MeasureItem(*record, size);
                    return QSize(item.width() + kCheckMarkRoom + kTextEndMargin, item.height());
                }
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* menu = qobject_cast<const CSkinMenu*>(widget);
        if (menu != nullptr && element == CE_MenuItem) {
            // An action without a record, such as one added directly through QMenu, falls through
            // to the base style.
            if (const tagMENUITEM* record = menu->OptionRecord()) {
                menu->DrawItem(*painter, option->rect, option->state & State_Selected, *record);
                return;
            }
        }
        if (menu != nullptr && element == CE_MenuEmptyArea) {
            painter->fillRect(option->rect, Qt::white);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (qobject_cast<const CSkinMenu*>(widget) != nullptr) {
            if (element == PE_PanelMenu) {
                painter->fillRect(option->rect, Qt::white);
                return;
            }
            if (element == PE_FrameMenu) {
                painter->save();
                painter->setPen(kBorder);
                painter->setBrush(Qt::NoBrush);
                // A pen one pixel wide draws the right and bottom edges one pixel outside the
                // given rectangle, so the rectangle is made one smaller to keep the border inside.
                painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
                painter->restore();
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// One style for every skinned menu, owned by the application.
QStyle* MenuStyle() {
    // A widget does not own the style it is given, so the application object does. The QPointer
    // turns null when the application deletes the style, and a later call then makes a new one
    // instead of returning a dead pointer.
    static QPointer<SkinMenuStyle> style;
    if (!style) {
        style = new SkinMenuStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

// Builds a plain menu from a description: commands carry their ids in data().
void FillPlainMenu(QMenu& menu, const std::vector<MenuResourceItem>& items) {
    // The separator flag is tested first and wins over the others. Sub-menus are children of the
    // menu they are added to, so destroying the outermost menu frees the whole tree.
    for (const MenuResourceItem& item : items) {
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
        } else if (item.flags & MF_POPUP) {
            QMenu* sub = menu.addMenu(item.text);
            FillPlainMenu(*sub, item.popup);
        } else {
            QAction* action = menu.addAction(item.text);
            action->setData(item.id);
            // Only a checked item becomes checkable; BuildFrom() later reads the check back with
            // isChecked().
            action->setCheckable(item.flags & MF_CHECKED);
            action->setChecked(item.flags & MF_CHECKED);
            action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        }
    }
}

}  // namespace

CSkinMenu::CSkinMenu(QWidget* parent) : QMenu(parent) {
    setStyle(MenuStyle());
    // Menus of the client show every separator, also a leading one.
    setSeparatorsCollapsible(false);
    m_crText = palette().color(QPalette::WindowText);
    m_crHighlightText = palette().color(QPalette::HighlightedText);
}

CSkinMenu::~CSkinMenu() {
    Clear();
}

// Works from the back and takes each record out of the vector before its action goes, so that a
// lookup made meanwhile cannot find a record with a dead action. A sub-menu's action belongs to
// the sub-menu and is deleted with it; deleting it here as well would free it twice.
void CSkinMenu::Clear() {
    while (!m_items.empty()) {
        std::unique_ptr<tagMENUITEM> record = std::move(m_items.back());
        m_items.pop_back();
        if (record->subMenu) {
            record->subMenu.reset();  // takes its entry along
        } else if (record->action != nullptr) {
            removeAction(record->action);
            delete record->action;
        }
    }
}

bool CSkinMenu::LoadMenu(const std::vector<MenuResourceItem>& resource) {
    Clear();
    // This menu is only a carrier between the description and BuildFrom(), which copies texts, ids
    // and states, so it can go at the end of the call.
    QMenu source;
    FillPlainMenu(source, resource);
    BuildFrom(&source);
    return true;
}

// Puts the record and its action at the same place in both lists. The index must lie between 0 and
// the item count; the count itself appends, because a null "before" makes insertAction() add at
// the end. Inserting at 1 among three items places the new action before the old item 1, and the
// record then takes index 1.
void CSkinMenu::AddItem(int index, std::unique_ptr<tagMENUITEM> record, unsigned flags) {
    // The pointer leads to the vector, not to its images, so SetImageList() can refill it later
    // without touching the records.
    record->imageList = &m_imageList;
    QAction* before = index < static_cast<int>(m_items.size())
                          ? m_items[static_cast<size_t>(index)]->action
                          : nullptr;
    QAction* action = nullptr;
    if (flags & MF_SEPARATOR) {
        action = new QAction(this);
        action->setSeparator(true);
    } else if (record->subMenu) {
        record->subMenu->setTitle(record->text);
        action = record->subMenu->menuAction();
    } else {
        action = new QAction(record->text, this);
        action->setData(record->id);
    }
    action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    // The check is kept out of the QAction, because DrawItem() draws it as a coloured band from
    // the record.
    record->checked = flags & MF_CHECKED;
    record->action = action;
    insertAction(before, action);
    m_items.insert(m_items.begin() + index, std::move(record));
}

// Appends copies of the source's items and does not clear first; LoadMenu() does that. A sub-menu
// is filled by recursion before AddItem() takes its title and action. The source is not changed
// and is not needed afterwards.
void CSkinMenu::BuildFrom(const QMenu* source) {
    if (source == nullptr) return;
    for (const QAction* item : source->actions()) {
        auto record = std::make_unique<tagMENUITEM>();
        unsigned flags = item->isEnabled() ? 0u : unsigned{MF_GRAYED};
        if (item->isSeparator()) {
            flags |= MF_SEPARATOR;
        } else if (item->menu() != nullptr) {
            record->id = kSubMenuItemId;
            record->text = item->text();
            record->subMenu = std::make_unique<CSkinMenu>(this);
            record->subMenu->BuildFrom(item->menu());
        } else {
            record->id = CommandId(item);
            record->text = item->text();
            if (item->isChecked()) flags |= MF_CHECKED;
        }
        AddItem(GetMenuItemCount(), std::move(record), flags);
    }
}

// The record keeps ownership of the returned menu, so the pointer is good only until that item is
// removed or the menu is cleared. Commands, separators and positions outside the menu give null.
CSkinMenu* CSkinMenu::GetSubMenu(int position) const {
    const tagMENUITEM* record = Record(position);
    return record != nullptr ? record->subMenu.get() : nullptr;
}

const tagMENUITEM* CSkinMenu::Record(int position) const {
    if (position < 0 || position >= GetMenuItemCount()) return nullptr;
    return m_items[static_cast<size_t>(position)].get();
}

// A position outside the menu gives the same value as a sub-menu, so the result alone does not
// tell the two apart.
unsigned CSkinMenu::GetMenuItemID(int position) const {
    const tagMENUITEM* record = Record(position);
    return record != nullptr ? record->id : kSubMenuItemId;
}

// Turns a position or a command id into an index, or -1. The search by id takes the first match
// and passes over separators and sub-menus, whose ids are not commands. It looks at this menu only
// and does not go down into sub-menus.
int CSkinMenu::Find(int position, unsigned flags) const {
    if (flags & MF_BYPOSITION)
        return position >= 0 && position < GetMenuItemCount() ? position : -1;
    for (int i = 0; i < GetMenuItemCount(); ++i) {
        const tagMENUITEM& record = *m_items[static_cast<size_t>(i)];
        if (!record.subMenu && !record.action->isSeparator() &&
            record.id == static_cast<unsigned>(position))
            return i;
    }
    return -1;
}

bool CSkinMenu::InsertMenu(int position, unsigned flags, unsigned id, const QString& text) {
    // Sub-menus come from descriptions only.
    if (flags & MF_POPUP) return false;
    // By position, a negative or too large value means the end: with three items, 1 inserts before
    // the second, while -1 and 7 both append. By command, the new item goes before the one with
    // that id, and an unknown id fails.
    int index = GetMenuItemCount();
    if (flags & MF_BYPOSITION) {
        if (position >= 0 && position < index) index = position;
    } else {
        index = Find(position, flags);
        if (index < 0) return false;
    }
    auto record = std::make_unique<tagMENUITEM>();
    record->text = text;
    record->id = (flags & MF_SEPARATOR) ? 0 : id;
    AddItem(index, std::move(record), flags);
    return true;
}

bool CSkinMenu::AppendMenu(unsigned flags, unsigned id, const QString& text) {
    // Position -1 is the value that InsertMenu() takes as the end.
    return InsertMenu(-1, flags | MF_BYPOSITION, id, text);
}

// The flags replace the whole state, not just the parts they name: leaving out the checked flag
// removes the check, and leaving out the grayed and disabled flags enables the item. A new id of 0
// keeps the old one.
bool CSkinMenu::ModifyMenu(int position, unsigned flags, unsigned newId, const QString& text) {
    if (flags & MF_POPUP) return false;
    const int index = Find(position, flags);
    if (index < 0) return false;
    tagMENUITEM& record = *m_items[static_cast<size_t>(index)];
    record.text = text;
    if (newId != 0) record.id = newId;
    QAction* action = record.action;
    if (record.subMenu) {
        record.subMenu->setTitle(text);
    } else {
        action->setSeparator(flags & MF_SEPARATOR);
        action->setText(text);
        // TrackPopupMenu() reads the id from the action, not from the record, so both must carry
        // the new value.
        action->setData(record.id);
    }
    action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    record.checked = flags & MF_CHECKED;
    update();
    return true;
}

bool CSkinMenu::RemoveMenu(int position, unsigned flags) {
    const int index = Find(position, flags);
    if (index < 0) return false;
    // The record leaves the vector first but stays alive in this variable until its action or
    // sub-menu has been dealt with, as in Clear().
    std::unique_ptr<tagMENUITEM> record = std::move(m_items[static_cast<size_t>(index)]);
    m_items.erase(m_items.begin() + index);
    if (record->subMenu) {
        record->subMenu.reset();
    } else {
        removeAction(record->action);
        delete record->action;
    }
    return true;
}

int CSkinMenu::CheckMenuItem(unsigned item, unsigned flags) {
    const int index = Find(static_cast<int>(item), flags);
    if (index < 0) return -1;
    tagMENUITEM& record = *m_items[static_cast<size_t>(index)];
    const int previous = record.checked ? MF_CHECKED : MF_UNCHECKED;
    record.checked = flags & MF_CHECKED;
    // The check is not part of the QAction, so Qt does not notice the change and the repaint has
    // to be asked for.
    update();
    return previous;
}

// The ends may come in either order. All three items are looked up before anything changes, so a
// failure leaves the old checks in place; a missing chosen item is -1 and fails the range test.
// With positions 2 to 4 and 3 chosen, items 2 and 4 lose their check and 3 gets it.
bool CSkinMenu::CheckMenuRadioItem(unsigned first, unsigned last, unsigned check, unsigned flags) {
    const unsigned by = flags & MF_BYPOSITION;
    const int from = Find(static_cast<int>(first), by);
    const int to = Find(static_cast<int>(last), by);
    const int chosen = Find(static_cast<int>(check), by);
    if (from < 0 || to < 0 || chosen < std::min(from, to) || chosen > std::max(from, to))
        return false;
    for (int i = std::min(from, to); i <= std::max(from, to); ++i)
        m_items[static_cast<size_t>(i)]->checked = i == chosen;
    update();
    return true;
}

int CSkinMenu::EnableMenuItem(unsigned item, unsigned flags) {
    const int index = Find(static_cast<int>(item), flags);
    if (index < 0) return -1;
    QAction* action = m_items[static_cast<size_t>(index)]->action;
    const int previous = action->isEnabled() ? MF_ENABLED : MF_GRAYED;
    // Changing the action notifies the menu by itself, so no update() is needed here, unlike with
    // the check.
    action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    return previous;
}

// An action without data and a null action both give 0, so a command whose id is 0 cannot be told
// from no command.
unsigned CSkinMenu::CommandId(const QAction* action) {
    return action != nullptr ? action->data().toUInt() : 0;
}

unsigned CSkinMenu::TrackPopupMenu(const QPoint& globalPos) {
    // exec() blocks until the menu closes. It also returns actions chosen in sub-menus, and null
    // when the user chooses nothing, which becomes 0.
    return CommandId(exec(globalPos));
}

void CSkinMenu::LoadItemBitmap(const QImage& strip) {
    m_bitmap = strip;
    m_bBitmapLoaded = !strip.isNull();
    m_bitmapSize = strip.size();
    // Only the items present now are marked. The mark makes MeasureItem() add room for the strip
    // and lets DrawItem() draw it.
    for (auto& record : m_items) record->bitmapIndex = 1;
    update();
}

void CSkinMenu::AssignBitmapIndexes(const QMenu* source) {
    if (source == nullptr) return;
    const QList<QAction*> items = source->actions();
    // Indexes count from the end: with four items the last gets 0 and the first gets 3. Going
    // backwards also means that, of several source items with the same id, the earliest one
    // decides.
    for (qsizetype p = items.size() - 1; p >= 0; --p) {
        const unsigned id = CommandId(items[p]);
        for (auto& record : m_items) {
            if (record->id == id) record->bitmapIndex = static_cast<int>(items.size() - p - 1);
        }
    }
}

void CSkinMenu::SetImageList(const QImage& strip) {
    m_imageList.clear();
    // Cuts the strip into tiles of the image size and drops an incomplete rest: 50 pixels with
    // tiles 16 wide give three images, at 0, 16 and 32. The tile width must be above 0 for the
    // loop to advance.
    for (int x = 0; x + m_imageSize.width() <= strip.width(); x += m_imageSize.width())
        m_imageList.push_back(strip.copy(x, 0, m_imageSize.width(), m_imageSize.height()));
    update();
}

bool CSkinMenu::SetItemImage(unsigned id, int index) {
    const int position = Find(static_cast<int>(id), MF_BYCOMMAND);
    if (position < 0) return false;
    // The index is stored unchecked; DrawItemIcon() draws nothing when it lies outside the image
    // list, so the order of this call and SetImageList() does not matter.
    m_items[static_cast<size_t>(position)]->imageIndex = index;
    update();
    return true;
}

QRect CSkinMenu::DrawItemIcon(QPainter& dc, const QRect& rect, bool raised, bool onlyMeasure,
                              bool blended, bool draw, const tagMENUITEM& record) const {
    QRect room(rect.topLeft(), m_imageSize + QSize(4, 4));
    if (onlyMeasure) {
        room.setLeft(rect.left() + m_imageSize.width() + 6);
        return room;
    }
    const std::vector<QImage>* images = record.imageList;
    if (draw && images != nullptr && record.imageIndex >= 0 &&
        record.imageIndex < static_cast<int>(images->size())) {
        dc.save();
        if (blended) dc.setOpacity(0.5);
        // The icon stands 2 pixels inside its room, which is 4 larger than the image each way. A
        // raised icon moves up by one pixel, which makes it lift under the selection.
        dc.drawImage(QPoint(room.left() + 2, room.top() + (raised ? 1 : 2)),
                     (*images)[static_cast<size_t>(record.imageIndex)]);
        dc.restore();
    }
    return room;
}

void CSkinMenu::DrawEmbossedText(QPainter& dc, const QString& text, const QRect& rect) const {
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs;
    dc.save();
    // The white copy, one pixel right and down, must come first, so that the grey text covers it
    // and leaves only a light edge.
    dc.setPen(Qt::white);
    dc.drawText(rect.translated(1, 1), flags, text);
    dc.setPen(QColor(0x7F, 0x7F, 0x7F));
    dc.drawText(rect, flags, text);
    dc.restore();
}

void CSkinMenu::SetTextColor(const QColor& color) {
    m_crText = color;
    for (CSkinMenu* menu : m_subMenus) menu->SetTextColor(color);
    update();
}

void CSkinMenu::SetBkColor(const QColor& color) {
    m_crBackground = color;
    for (CSkinMenu* menu : m_subMenus) menu->SetBkColor(color);
}

void CSkinMenu::SetHighlightTextColor(const QColor& color) {
    m_crHighlightText = color;
    for (CSkinMenu* menu : m_subMenus) menu->SetHighlightTextColor(color);
}

void CSkinMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // QMenu prepares an option just before it asks the style for the size or the drawing of an
    // item, so the noted action is the one that the style's next call is about.
    m_optionAction = action;
}

// Valid only for the option prepared last. The noted action is compared, not followed, and an
// action that matches no record gives null, which sends the style to its base.
const tagMENUITEM* CSkinMenu::OptionRecord() const {
    if (m_optionAction == nullptr) return nullptr;
    for (const auto& record : m_items) {
        if (record->action == m_optionAction) return record.get();
    }
    return nullptr;
}

QSize CSkinMenu::MeasureItem(const tagMENUITEM& record, const QSize& given) const {
    if (record.action != nullptr && record.action->isSeparator())
        return QSize(given.width(), m_nSeparatorHeight);
    // A text 80 pixels wide with images 16 wide gives 96, a strip makes it 126, and a sub-menu
    // arrow 141. The height leaves 4 pixels more than the image, the same as the icon's room.
    int width = fontMetrics().horizontalAdvance(record.text) + m_imageSize.width();
    if (record.bitmapIndex >= 0) width += 30;
    if (record.subMenu) width += 15;
    return QSize(width, m_imageSize.height() + 4);
}

void CSkinMenu::DrawItem(QPainter& dc, const QRect& rect, bool selected,
                         const tagMENUITEM& record) const {
    dc.save();
    dc.fillRect(rect, Qt::white);
    // Together with the one-pixel shift further down, text starts 27 pixels in when images are 16
    // wide.
    QRect text = rect.adjusted(m_imageSize.width() + 10, 0, 0, 0);
    const bool separator = record.action != nullptr && record.action->isSeparator();
    const bool grayed = record.action != nullptr && !record.action->isEnabled();
    if (!separator) {
        // Selection wins over the check, so a checked item under the pointer shows only the
        // highlight band.
        if (selected)
            dc.fillRect(rect, kHighlightBand);
        else if (record.checked)
            dc.fillRect(rect, kCheckedBand);
    }
    if (m_bBitmapLoaded && record.bitmapIndex != -1)
        dc.drawImage(rect.topLeft(), m_bitmap, QRect(0, 0, m_bitmap.width(), rect.height()));
    if (!separator && record.imageIndex >= 0)
        DrawItemIcon(dc, rect, selected, false, grayed, true, record);
    if (separator) {
        // An etched line: dark above and left, white below and right.
        const int top = text.top() + text.height() / 2;
        // The line is two pixels high, so its top row is dark and its bottom row white. With text
        // from 10 to 15, rows 13 and 14 are used. White is drawn last and takes the shared
        // corners.
        const QRect line(text.left(), top, text.width() - 2, 2);
        dc.fillRect(QRect(line.left(), line.top(), line.width(), 1), kEtchDark);
        dc.fillRect(QRect(line.left(), line.top(), 1, line.height()), kEtchDark);
        dc.fillRect(QRect(line.left(), line.bottom(), line.width(), 1), Qt::white);
        dc.fillRect(QRect(line.right(), line.top(), 1, line.height()), Qt::white);
        dc.restore();
        return;
    }
    text.translate(1, 0);
    dc.setFont(font());
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs |
                      Qt::TextShowMnemonic;
    if (grayed) {
        // The disabled rendering, with the normal text over it so that it stays legible.
        DrawEmbossedText(dc, record.text, text);
    }
    dc.setPen(m_crText);
    dc.drawText(text, flags, record.text);
    if (record.subMenu) {
        // The arrow that tells a sub-menu from a command, in the room reserved for it.
        const int cx = rect.right() - 8;
        const int cy = rect.center().y();
        // The triangle points right, its tip 6 pixels from the item's right edge and its base 10,
        // which lies within the 15 pixels that MeasureItem() adds for a sub-menu.
        const QPoint arrow[] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
        dc.setRenderHint(QPainter::Antialiasing);
        dc.setPen(Qt::NoPen);
        dc.setBrush(m_crText);
        dc.drawPolygon(arrow, 3);
    }
    dc.restore();
}
