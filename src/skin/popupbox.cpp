/*
 * Shows a modal message box whose size follows its text. ShowBox stores the title, texts and type
 * in members and hands the box to the dialog host; OnInitDialog then reads them, breaks and
 * measures the texts, sizes the window and calls LayOutButtons to place the buttons. Clicks pass
 * through OnCommand and Enter through keyPressEvent, and both end the box with done(). ButtonSet
 * picks the case in the width sum, the layout and the answers, so a change to one of these has to
 * be matched in the others.
 */
#include "popupbox.h"

#include "dialoghost.h"
#include "linkbutton.h"
#include "skinstatic.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTextLayout>

namespace {

// Positions and sizes are in dialog units. The button positions are only starting values, since
// LayOutButtons moves each button it shows.
const DialogItem kBoxItems[] = {
    {CPopupBox::kOk, DialogItemKind::Button, "确定", 69, 83, 50, 14},
    {CPopupBox::kApply, DialogItemKind::Button, "应用", 15, 84, 50, 14},
    {CPopupBox::kCancel, DialogItemKind::Button, "取消", 186, 83, 50, 14},
    {CPopupBox::kNo, DialogItemKind::Button, "否", 125, 82, 50, 14},
    {CPopupBox::kRetry, DialogItemKind::Button, "重试", 90, 64, 50, 14},
    {CPopupBox::kText, DialogItemKind::Static, "", 35, 12, 177, 21},
    {CPopupBox::kLinkText, DialogItemKind::Static, "", 34, 36, 177, 21},
    {CPopupBox::kUnused, DialogItemKind::Static, "", 5, 20, 25, 21},
};
const DialogTemplate kBoxTemplate{236, 116, "", "MS Shell Dlg", 8, kBoxItems};

// The text of the box and of its link line are shown as given: "&" is no mnemonic there.
constexpr unsigned kTextFormat = DT_LEFT | DT_TOP | DT_NOPREFIX;

const QColor kLinkColour(0x86, 0xAC, 0xE1);

// The size a text takes with its line breaks and no wrapping.
QSize TextSize(const QFont& font, const QString& text, const QSize& limit) {
    // Without a wrap flag only the line breaks in the text start new lines, and limit does not cut
    // the result: a longer text gives a larger rectangle.
    const QRect r = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), limit),
                                                    Qt::AlignLeft | Qt::AlignTop, text);
    return QSize(r.x() + r.width(), r.y() + r.height());
}

// The text with its lines broken to fit width: at word boundaries, and inside a word (a long
// path or name) only where the word alone is wider than that.  The box then shows the lines as
// they are, measured and drawn alike.
QString WrappedText(const QFont& font, const QString& text, int width) {
    QStringList lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The split keeps empty parts, so "a\n\nb" gives three paragraphs and the blank line survives.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before textStart and textLength are read, because it decides
            // how much text the line takes.
            line.setLineWidth(width);
            // Spaces left at the break are dropped so that they don't widen the measured text. One
            // character stays, so a line of spaces alone doesn't become empty.
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.size() > 1 && part.back().isSpace()) part.chop(1);
            lines << part;
        }
        layout.endLayout();
    }
    return lines.join(QLatin1Char('\n'));
}

QSize FullScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry().size() : QSize(800, 600);
}

}  // namespace

// The controls are children of the box, which deletes them. Each is bound to its template id, the
// same id that its click passes to OnCommand.
CPopupBox::CPopupBox(QWidget* parent)
    : CPopupDialog(&kBoxTemplate, parent),
      m_apply(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_ok(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_no(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_retry(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_cancel(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_text(new CSkinStatic(this)),
      m_linkText(new CSkinStatic(this)) {
    const std::pair<int, CSkinButton*> buttons[] = {
        {kApply, m_apply}, {kOk, m_ok}, {kNo, m_no}, {kRetry, m_retry}, {kCancel, m_cancel}};
    for (const auto& [id, button] : buttons) {
        BindItem(id, button);
        // The init-capture copies the id; a structured binding cannot be captured by name in
        // C++17.
        connect(button, &QAbstractButton::clicked, this, [this, id = id] { OnCommand(id); });
    }
    BindItem(kText, m_text);
    BindItem(kLinkText, m_linkText);
}

// Masks off the icon and other flags, then maps types above 5 to OK: 0x24 (a question icon with
// Yes No) gives 4, and 6 gives 0.
unsigned CPopupBox::ButtonSet() const {
    const unsigned type = m_uType & MB_TYPEMASK;
    return type <= MB_RETRYCANCEL ? type : unsigned{MB_OK};
}

int CPopupBox::ConfirmAnswer() const {
    switch (ButtonSet()) {
        case MB_ABORTRETRYIGNORE:
        case MB_RETRYCANCEL:
            return IDRETRY;
        case MB_YESNOCANCEL:
        case MB_YESNO:
            return IDYES;
        default:
            return IDOK;
    }
}

// Null when the id has no control or the control is not a button, so kAbort and kIgnore give null
// until a type 2 box has been initialised.
CSkinButton* CPopupBox::Button(int id) const {
    return qobject_cast<CSkinButton*>(GetDlgItem(id));
}

// The members have to be set before Exec, because OnInitDialog takes its texts and button set from
// them.
int CPopupBox::ShowBox(const QString& title, const QString& text, unsigned type,
                       const QString& linkText, const QString& linkUrl) {
    m_strTitle = title;
    // Line breaks may come as CR LF.
    m_strText = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_uType = type;
    m_strLinkText = linkText;
    m_strLinkUrl = linkUrl;
    return GetDialogHost().Exec(*this);
}

void CPopupBox::OnCommand(int id) {
    switch (id) {
        case kOk:
            // One button serves as OK and as Yes, so the type decides its answer. The two
            // conditions exclude each other, and done() runs once.
            if (ButtonSet() == MB_OK || ButtonSet() == MB_OKCANCEL) done(IDOK);
            if (ButtonSet() == MB_YESNOCANCEL || ButtonSet() == MB_YESNO) done(IDYES);
            break;
        case kCancel:
            // Takes the same way as Esc and the close button, so a Yes No box can also end with
            // IDCANCEL although it shows no cancel button.
            reject();
            break;
        case kNo:
            done(IDNO);
            break;
        case kRetry:
            done(IDRETRY);
            break;
        case kAbort:
            done(IDABORT);
            break;
        case kIgnore:
            done(IDIGNORE);
            break;
        default:  // the apply button does nothing
            break;
    }
}

// Enter answers by the box's type, not by a default button, and is not passed on to the base
// class, so one press gives one answer.
void CPopupBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(ConfirmAnswer());
        return;
    }
    CPopupDialog::keyPressEvent(event);  // Esc: IDCANCEL
}

// Does for a late button what the constructor and the template do for the others. The dialog owns
// the button; the caller hides or shows it.
CSkinButton* CPopupBox::AddRuntimeButton(int id, const QString& text) {
    auto* button = new CSkinButton(QStringLiteral("GeneralButton"), this);
    button->setText(text);
    // The size of the template's buttons, then what the face makes of it.
    button->setGeometry(MapDialogRect(0, 0, 50, 14));
    button->PreSubclassWindow();
    BindItem(id, button);
    connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

// The base class goes first, as the font and the button widths are needed for measuring. As an
// example, a text of 200 by 40 with one narrow button gives a window of 260 by 130: the text
// covers y 45 to 85 and the buttons start at y 95.
bool CPopupBox::OnInitDialog() {
    CPopupDialog::OnInitDialog();
    setWindowTitle(m_strTitle);
    // All start hidden and LayOutButtons shows those of the type. The apply button belongs to no
    // type and stays hidden.
    for (CSkinButton* button : {m_apply, m_ok, m_no, m_retry, m_cancel}) button->hide();
    m_linkText->hide();
    if (QWidget* unused = GetDlgItem(kUnused)) unused->hide();
    // These two must exist before the widths are added up below.
    if (ButtonSet() == MB_ABORTRETRYIGNORE) {
        m_abort = AddRuntimeButton(kAbort, QStringLiteral("中止"));
        m_ignore = AddRuntimeButton(kIgnore, QStringLiteral("忽略"));
        m_abort->hide();
        m_ignore->hide();
    }

    // The content: the text and the link line under it, each line as wide as it is up to two
    // thirds of the screen, where longer lines are broken.  A text taller than the screen is cut,
    // so that the buttons stay on it.
    const QSize screen = FullScreenSize();
    // The 60 are the side margins: a screen 1920 wide gives 1220, so a box filled by its text is
    // 1280 wide, two thirds of the screen. The floor of 100 keeps the width usable on a very
    // narrow screen.
    const int widest = std::max(screen.width() * 2 / 3 - 60, 100);
    const QString text = WrappedText(font(), m_strText, widest);
    const QString linkText = WrappedText(font(), m_strLinkText, widest);
    QSize textSize = TextSize(font(), text, screen);
    // The 90 are the space above and below the text; a screen 1040 high leaves 950.
    textSize.setHeight(std::min(textSize.height(), std::max(screen.height() - 90, 0)));
    int contentWidth = textSize.width();
    int contentHeight = textSize.height();
    QSize linkSize;
    if (!linkText.isEmpty()) {
        linkSize = TextSize(font(), linkText, screen);
        // The link line gets what the text has left: with 1040 and a text of 900 that is 50, and 0
        // when the text fills the space.
        linkSize.setHeight(
            std::min(linkSize.height(), std::max(screen.height() - 90 - contentHeight, 0)));
        contentWidth = std::max(contentWidth, linkSize.width());
        contentHeight += linkSize.height();
    }

    // Wide enough for the buttons.
    auto w = [](const CSkinButton* b) { return b != nullptr ? b->width() : 0; };
    int buttons = 0;
    // Sums the widths with 10 pixels for each gap: three buttons of 75 need 245. LayOutButtons
    // sets three buttons only 5 apart, so they fit with room to spare.
    switch (ButtonSet()) {
        case MB_OK:
            buttons = w(m_ok);
            break;
        case MB_OKCANCEL:
            buttons = w(m_ok) + w(m_cancel) + 10;
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = w(m_abort) + w(m_retry) + w(m_ignore) + 20;
            break;
        case MB_YESNOCANCEL:
            buttons = w(m_ok) + w(m_no) + 10 + w(m_cancel) + 10;
            break;
        case MB_YESNO:
            buttons = w(m_ok) + w(m_no) + 10;
            break;
        case MB_RETRYCANCEL:
            buttons = w(m_retry) + w(m_cancel) + 10;
            break;
    }
    // The window must have its final size before LayOutButtons reads width() and height(). Setting
    // the geometry also marks the window as moved, which keeps CPopupDialog::setVisible from
    // centring it again.
    contentWidth = std::max(contentWidth, buttons);

    // Centred on the owner when it is shown, else on the main window, else on the screen.
    setGeometry(
        GetDialogHost().CentredRect(parentWidget(), QSize(contentWidth + 60, contentHeight + 90)));

    m_text->setGeometry(QRect(QPoint(30, 45), textSize));
    m_text->SetCaptionFormat(kTextFormat);
    m_text->setText(text);

    if (!m_strLinkText.isEmpty()) {
        m_linkFont = font();
        // The link line follows the text without a gap; its height is already part of
        // contentHeight.
        m_linkText->setGeometry(QRect(QPoint(30, 45 + textSize.height()), linkSize));
        m_linkText->setFont(m_linkFont);
        m_linkText->SetTextColor(kLinkColour);
        m_linkText->SetCaptionFormat(kTextFormat);
        m_linkText->setText(linkText);
        m_linkText->show();
    }

    LayOutButtons();

    // With a URL a link button takes the place of the coloured text and copies its geometry, so
    // this block has to follow the one above. The button shows the wrapped text, while SetLink
    // gets the text as it was passed in.
    if (!m_strLinkUrl.isEmpty()) {
        m_linkText->hide();
        m_link = new CLinkButton(this);
        m_link->setText(linkText);
        m_link->setGeometry(m_linkText->geometry());
        m_link->PreSubclassWindow();
        m_link->SetTextColor(kLinkColour);
        m_link->SetHoverColor(Qt::red);
        m_link->setFont(m_strLinkText.isEmpty() ? font() : m_linkFont);
        m_link->SetCaptionFormat(kTextFormat);
        m_link->SetLink(m_strLinkText, m_strLinkUrl);
        BindItem(kLink, m_link);
        m_link->show();
    }
    return true;
}

// Needs the final window size and button widths. In a box 260 wide, with buttons of 75, the centre
// is 130: a single button goes to x 93, and a pair to 50 and 135.
void CPopupBox::LayOutButtons() {
    const int centre = width() / 2;
    const int y = height() - 35;
    auto place = [y](CSkinButton* button, int x) {
        button->move(x, y);
        button->show();
    };
    // Three buttons: the middle one centred, the others 5 pixels to its sides.
    auto three = [&](CSkinButton* left, CSkinButton* middle, CSkinButton* right) {
        const int mx = centre - middle->width() / 2;
        place(middle, mx);
        place(left, mx - left->width() - 5);
        place(right, mx + middle->width() + 5);
    };
    // Two buttons meeting 10 pixels apart at the centre.
    auto two = [&](CSkinButton* left, CSkinButton* right) {
        place(left, centre - left->width() - 5);
        place(right, centre + 5);
    };
    switch (ButtonSet()) {
        case MB_OK:
            place(m_ok, centre - m_ok->width() / 2);
            break;
        case MB_OKCANCEL:
            two(m_ok, m_cancel);
            break;
        case MB_ABORTRETRYIGNORE:
            three(m_abort, m_retry, m_ignore);
            break;
        case MB_YESNOCANCEL:
            // The OK button is relabelled as Yes here, matching the IDYES that OnCommand gives for
            // it in this type.
            m_ok->setText(QStringLiteral("是"));
            three(m_ok, m_no, m_cancel);
            break;
        case MB_YESNO:
            m_ok->setText(QStringLiteral("是"));
            two(m_ok, m_no);
            break;
        case MB_RETRYCANCEL:
            two(m_retry, m_cancel);
            break;
    }
}
