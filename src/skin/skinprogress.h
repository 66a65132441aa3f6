#pragma once

#include "skinstatic.h"

#include <cstdint>

// A horizontal progress bar drawn from six images of its face (kind "Progress"): a track of three
// slices (caps at natural size, a middle tiled sideways) and a fill of three slices whose length
// follows the position.  The skinned list draws its progress cells with DrawBar.  Face keys, read
// in any order (a later key overrides an earlier one):
//   LeftImage, MiddleImage, RightImage              the track
//   FillLeftImage, FillMiddleImage, FillRightImage  the fill
//   FontColor, CaptionAlign                          the inherited caption colour and format
//   Width, Height                                    the bar keeps its width and takes Height
//   AutoSize (after LeftImage)                       the bar takes the left image's height
class CSkinProgress : public CSkinStatic {
    Q_OBJECT

public:
    explicit CSkinProgress(QWidget* parent = nullptr);

    // Stores the face name and reads the face.  A face that is missing, malformed or not of kind
    // "Progress" changes nothing but the stored name.
    void SetSkin(const QString& faceName) override;
    // Reads the face of that name; false (nothing changed) when it cannot be used.
    bool LoadSkin(const QString& faceName);

    // The owners keep the position within the range themselves.
    void SetRange(int lower, int upper, int position);
    void SetPos(int position);
    int Pos() const { return m_nPos; }
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }

    // The length of the fill on a bar of that width: width * (position - lower) / (upper - lower),
    // truncated, in 64 bits.  0 for an empty range or a position at or below the lower bound; a
    // position above the upper bound gives a fill longer than the bar, which the bar cuts.
    int64_t FillLength(int width) const;

    // Draws the bar over rect into any painter: the track when its three images exist, then the
    // fill when its three images exist.  Pieces are centred vertically in rect.
    void DrawBar(QPainter& dc, const QRect& rect) const;

protected:
    void DrawContent(QPainter& dc) override;

    SkinImagePtr m_pMiddle, m_pLeft, m_pRight;
    SkinImagePtr m_pFillLeft, m_pFillMiddle, m_pFillRight;
    int m_nPos = 0;
    int m_nUpper = 100;
    int m_nLower = 0;
};
