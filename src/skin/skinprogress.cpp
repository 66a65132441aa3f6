/*
 * Reads a face into six images and paints a progress bar from them. LoadSkin fills the image
 * fields and may set the height, while SetRange and SetPos store numbers and ask for a repaint.
 * Painting runs from DrawContent to DrawBar, which takes its place from the rectangle passed in
 * and the fill's length in pixels from FillLength.
 */
#include "skinprogress.h"

#include "platform/markup.h"
#include "skinface.h"

#include <QPainter>

#include <algorithm>
#include <string>

CSkinProgress::CSkinProgress(QWidget* parent) : CSkinStatic(parent) {}

void CSkinProgress::SetSkin(const QString& faceName) {
    m_strFaceName = faceName;
    LoadSkin(faceName);
}

bool CSkinProgress::LoadSkin(const QString& faceName) {
    platform::CMarkup xml;
    if (!OpenSkinFace(faceName, "Progress", xml)) return false;
    int height = 0;
    bool resizeTo = false;
    // Keys the face leaves out keep their earlier values, images of a previously loaded face
    // included; unknown keys are skipped.
    while (xml.FindElem()) {
        const std::string key = xml.GetTagName();
        const std::string value = xml.GetData();
        if (key == "LeftImage") {
            m_pLeft = FaceImage(value);
        } else if (key == "RightImage") {
            m_pRight = FaceImage(value);
        } else if (key == "MiddleImage") {
            m_pMiddle = FaceImage(value);
        } else if (key == "FillLeftImage") {
            m_pFillLeft = FaceImage(value);
        } else if (key == "FillMiddleImage") {
            m_pFillMiddle = FaceImage(value);
        } else if (key == "FillRightImage") {
            m_pFillRight = FaceImage(value);
        } else if (key == "FontColor") {
            m_crText = FaceColor(value);
        } else if (key == "Width") {
            resizeTo = true;  // the bar keeps its own width
        } else if (key == "Height") {
            height = FaceNumber(value);
            resizeTo = true;
        } else if (key == "AutoSize") {
            if (FaceNumber(value) != 0 && m_pLeft) {
                height = m_pLeft->Height();
                resizeTo = true;
            }
        } else if (key == "CaptionAlign") {
            m_uCaptionFormat = FaceCaptionFormat(value, m_uCaptionFormat);
        }
    }
    // Of Height and an effective AutoSize, the one read last decides.
    if (resizeTo) resize(width(), std::max(height, 0));
    update();
    return true;
}

void CSkinProgress::SetRange(int lower, int upper, int position) {
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = position;
    update();
}

void CSkinProgress::SetPos(int position) {
    m_nPos = position;
    update();
}

int64_t CSkinProgress::FillLength(int width) const {
    const int64_t range = static_cast<int64_t>(m_nUpper) - m_nLower;
    const int64_t done = static_cast<int64_t>(m_nPos) - m_nLower;
    // These checks come before the division, so an empty range never divides by zero. Width 99,
    // lower 10, upper 60 and position 35 give 99 * 25 / 50 = 49.
    if (range <= 0 || done <= 0 || width <= 0) return 0;
    // width < 2^31 and done < 2^32: the product fits in 64 bits.
    return static_cast<int64_t>(width) * done / range;
}

void CSkinProgress::DrawBar(QPainter& dc, const QRect& rect) const {
    const int L = rect.x();
    const int T = rect.y();
    const int W = rect.width();
    const int H = rect.height();
    if (m_pLeft && m_pMiddle && m_pRight) {
        const int lw = m_pLeft->Width();
        const int rw = m_pRight->Width();
        // The left cap's height sets the top of all three slices, so they line up: a 12-pixel cap
        // in a 20-pixel rect starts 4 pixels down.
        const int y = T + (H - m_pLeft->Height()) / 2;
        dc.drawImage(L, y, m_pLeft->Frame());
        FillTexture(&dc, m_pMiddle.get(), WrapModeTileFlipX, L + lw, y, W - lw - rw,
                    m_pMiddle->Height());
        dc.drawImage(L + W - rw, y, m_pRight->Frame());
    }
    if (!m_pFillLeft || !m_pFillMiddle || !m_pFillRight) return;
    const int flw = m_pFillLeft->Width();
    const int frw = m_pFillRight->Width();
    // Past the bar's end nothing shows: a longer fill only has to reach beyond it.
    const int fill = static_cast<int>(std::min<int64_t>(FillLength(W), int64_t{W} + frw));
    if (fill <= 0) return;
    const int x = L;
    const int y = T + (H - m_pFillLeft->Height()) / 2;
    if (fill < flw + frw) {
        // Too short for both caps: the left half of the fill from the left cap, the rest from the
        // right end of the right cap.
        const int half = fill / 2;
        const int rest = fill - half;
        const QImage& left = m_pFillLeft->Frame();
        const QImage& right = m_pFillRight->Frame();
        // With 6-pixel caps, a fill of 9 gives half 4 and rest 5: columns 0 to 3 of the left cap,
        // then 1 to 5 of the right.
        if (half > 0) dc.drawImage(QPoint(x, y), left, QRect(0, 0, half, left.height()));
        dc.drawImage(QPoint(x + half, y), right, QRect(frw - rest, 0, rest, right.height()));
        return;
    }
    dc.drawImage(x, y, m_pFillLeft->Frame());
    FillTexture(&dc, m_pFillMiddle.get(), WrapModeTileFlipX, x + flw, y, fill - flw - frw,
                m_pFillMiddle->Height());
    // At the clamp this cap lies just past the bar: W 100 and frw 5 give a fill of 105 and a cap
    // at x + 100.
    dc.drawImage(x + fill - frw, y, m_pFillRight->Frame());
}

// Replaces the inherited picture and caption, so neither is drawn; paintEvent has already put the
// parent's background into the buffer.
void CSkinProgress::DrawContent(QPainter& dc) {
    DrawBar(dc, rect());
}
