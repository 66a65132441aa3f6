#pragma once

#include "drawhelpers.h"
#include "skinanimation.h"
#include "skinimage.h"
#include "skinparent.h"
#include "templatedialog.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>

// The skinned push button: one of four state images from its face (kind "Button"), stretched
// over the button or drawn as three slices (fixed caps, a middle tiled sideways), its text on top,
// all over the part of the parent's picture it covers.  Animated images play while the button is
// shown.  Face keys are read in any order:
//   NormalImage, HoverImage, DownImage, DisableImage  image names
//   FontColor      caption colour (0x00BBGGRR)
//   Width, Height  size to give the button; AutoSize (after NormalImage) takes the normal image's
//   CaptionAlign   Top, Bottom, Left or Right (default: centred)
//   DrawType       1 three slices, else stretched
//   LeftWidth, RightWidth, TopWidth, BottomWidth  slice widths
class CSkinButton : public QAbstractButton, public CDialogItemHook, public CSkinParent {
    Q_OBJECT

public:
    explicit CSkinButton(const QString& faceName = QStringLiteral("GeneralButton"),
                         QWidget* parent = nullptr);

    // Stores the face name and loads it; an empty name changes nothing and gives true.
    bool SetSkin(const QString& name);
    // Reads the face named by the stored face name (the argument is not used).  False when the
    // face is missing, malformed or not of kind "Button": only the draw type is reset then.
    virtual bool LoadSkin(const QString& name);

    // A kept-down button shows its down image (the selected tab or category).
    void SetDown(bool down);
    bool IsKeptDown() const { return m_bKeptDown; }
    // DrawText flags of the caption; every format is single-line with an ellipsis.
    void SetCaptionFormat(unsigned format);
    unsigned CaptionFormat() const { return m_uCaptionFormat; }
    // Makes image the current image; a different one restarts the animation at frame 0.
    void SetAnimatedImage(const SkinImagePtr& image);

    CSkinAnimation& Animation() { return m_animation; }
    const QString& FaceName() const { return m_strFaceName; }
    int DrawType() const { return m_nDrawType; }
    const QColor& FontColor() const { return m_crFont; }
    bool IsHover() const { return m_bHover; }
    // The font of the caption; null (the default) uses the button's own font.  Not owned.
    void SetCaptionFont(const QFont* font) { m_pFont = font; }

    // Applies the face.  A dialog template calls it once the button stands at its place; other
    // buttons get it when they are first polished, before they are shown.
    void PreSubclassWindow() override;
    bool DrawChildBackground(QWidget* child, QPainter& painter) override;
    QSize sizeHint() const override;

protected:
    // The image for the present state: disabled, down (pressed, checked or kept down), hover,
    // normal.
    const SkinImagePtr& ChooseImage() const;
    virtual void DrawImage(QPainter& dc, const SkinImagePtr& image);
    virtual void DrawCaption(QPainter& dc, const QString& caption);
    // Sizes the buffer the button is drawn in to the button.
    virtual void PrepareBackground();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QString m_strFaceName;
    SkinImagePtr m_pNormal, m_pHover, m_pDown, m_pDisabled;
    int m_nDrawType = 0;
    int m_nLeftWidth = 0, m_nRightWidth = 0, m_nTopWidth = 0, m_nBottomWidth = 0;
    unsigned m_uCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    const QFont* m_pFont = nullptr;
    QColor m_crFont = Qt::black;
    QImage m_buffer;
    bool m_bHover = false;
    bool m_bChecked = false;
    bool m_bKeptDown = false;
    bool m_bSubclassed = false;

private:
    CSkinAnimation m_animation{this};
};
