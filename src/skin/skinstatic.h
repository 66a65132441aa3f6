#pragma once

#include "drawhelpers.h"
#include "skinanimation.h"
#include "skinimage.h"
#include "templatedialog.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QString>

// The static of every skinned window: a picture (a skin image or a picture file, animated when the
// file has several frames with delays) drawn by its draw style, and its text on top, over the part
// of the parent's picture it covers.  Draw styles:
//   0  the picture stretched over the static
//   1  a 1-pixel border in the border colour on white, the picture 2 pixels inside; hand cursor
//   2  the border, the inside filled with the fill colour, the picture 2 pixels inside
//   3  the picture stretched over the static; hand cursor
//   4  text only, repainted when the mouse comes and goes
//   other values draw no picture.
// The static reads no keys from its face.
class CSkinStatic : public QLabel, public CDialogItemHook {
    Q_OBJECT

public:
    explicit CSkinStatic(QWidget* parent = nullptr);
    ~CSkinStatic() override;

    // Stores the face name; nothing else.
    virtual void SetSkin(const QString& faceName);
    const QString& FaceName() const { return m_strFaceName; }

    // Stores the draw style; the static is not repainted.
    void SetDrawStyle(int style);
    int DrawStyle() const { return m_nDrawStyle; }
    // Pictures that keep their proportions: scaled to fit the picture area, centred, instead of
    // stretched over it.
    void SetKeepAspect(bool keep);
    // Where the picture is drawn (the whole picture area unless its proportions are kept); empty
    // without a picture.
    QRect PictureRect() const;

    // The skin image of that name.  False, leaving the static without a picture, for an unknown
    // name.
    bool SetImage(const QString& name);
    // Decodes a picture file (downloaded pictures, the user's photo).  False, leaving the static
    // without a picture, when the file cannot be read or decoded.
    bool LoadImageFile(const QString& path);
    // A compiled-in picture (":/" + name); no picture when it cannot be decoded.  Not animated,
    // not repainted.
    void LoadImageResource(const QString& name);
    // Drops the picture and its animation.
    void ReleaseImage();
    const SkinImagePtr& Image() const { return m_pImage; }

    void SetTextColor(const QColor& color);
    void SetCaptionFormat(unsigned format);
    void SetBorderColor(const QColor& color);
    void SetFillColor(const QColor& color);
    const QColor& TextColor() const { return m_crText; }
    unsigned CaptionFormat() const { return m_uCaptionFormat; }
    // A multi-line caption's lines stand this many pixels apart (as a dialog font's cells do),
    // however tall the fallback font of their characters; 0, the default: the font's own spacing.
    void SetLinePitch(int pixels);
    int LinePitch() const { return m_nLinePitch; }
    // The caption font; null (the default) uses the static's own font.  Not owned.
    void SetCaptionFont(const QFont* font) { m_pFont = font; }

    bool IsHover() const { return m_bHover; }
    CSkinAnimation& Animation() { return m_animation; }

    // Takes the parent's font.  A dialog template calls it once the static stands at its place;
    // other statics get it when they are first polished.
    void PreSubclassWindow() override;

protected:
    // The picture, then the caption.
    virtual void DrawContent(QPainter& dc);
    // Sizes the buffer the static is drawn in to the static.
    virtual void PrepareBackground();
    virtual void DrawImage(QPainter& dc);
    virtual void DrawCaption(QPainter& dc, const QString& caption);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    SkinImagePtr m_pImage;
    QString m_strFaceName = QStringLiteral("GeneralStaic");
    const QFont* m_pFont = nullptr;
    QColor m_crText = Qt::black;
    QImage m_buffer;
    unsigned m_uCaptionFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    int m_nDrawStyle = 0;
    QColor m_crBorder = Qt::black;
    QColor m_crFill = Qt::white;
    bool m_bHover = false;
    bool m_bSubclassed = false;
    bool m_bKeepAspect = false;
    int m_nLinePitch = 0;

private:
    void SetPicture(SkinImagePtr image);

    CSkinAnimation m_animation{this};
};
