/*
 * Shows a web page below a textured strip. SetFrameFlag starts the load, and a navigation error
 * hides the web view until the next non-zero flag. LoadSkin supplies the strip's image, whose
 * height decides where the web view begins. DrawSkin renders the background into m_cache, which
 * serves both the frame's own painting and that of its children.
 */
#include "ui/pages/hotgameframe.h"

#include "ui/pages/webexplorer.h"
#include "skin/drawhelpers.h"
#include "skin/skinface.h"

#include "platform/markup.h"
#include "platform/platformsettings.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

const DialogItem kHotItems[] = {
    {CHotGameFrame::IDC_CAPTION, DialogItemKind::Static, "热门游戏", 3, 2, 32, 9},
    {CHotGameFrame::IDC_BROWSER, DialogItemKind::Custom, "", 16, 18, 60, 25},
};
const DialogTemplate kHotTemplate{186, 88, "", "宋体", 9, kHotItems};

}  // namespace

// At height 200 the square part covers 0 to 170 and the rounded one 140 to 200. The overlap fills
// in the upper round corners, so only the bottom ones remain.
QRegion RoundedBottomRegion(int width, int height) {
    QRegion region(0, 0, width, std::max(0, height - 30));
    QPainterPath round;
    round.addRoundedRect(QRectF(0, height - 60, width, 60), 10, 10);
    return region.united(QRegion(round.toFillPolygon().toPolygon()));
}

CHotGameFrame::CHotGameFrame(QWidget* parent) : CSkinFrame(&kHotTemplate, parent) {
    m_strFaceName = QStringLiteral("HotGameDialog");
    m_caption = new CSkinStatic(this);
    m_browser = new CWebExplorer(this);
    BindItem(IDC_CAPTION, m_caption);
    BindItem(IDC_BROWSER, m_browser);
    // A failed load leaves the strip alone until the next show loads the page again.
    connect(m_browser, &CWebExplorer::navigateError, m_browser, &QWidget::hide);
}

QString CHotGameFrame::PageUrl() {
    // Trailing slashes are removed, so the page name follows exactly one slash however the setting
    // is written.
    QString site = QString::fromStdString(platform::PlatformSetting(platform::setting::kGameInfoSite));
    while (site.endsWith('/')) site.chop(1);
    return site + QStringLiteral("/DoloadModelPage.aspx");
}

void CHotGameFrame::SetFrameFlag(uint8_t flag) {
    CSkinFrame::SetFrameFlag(flag);
    if (flag == 0) return;
    // Undoes the hiding after an earlier failed load.
    m_browser->show();
    m_browser->Navigate(PageUrl());
}

bool CHotGameFrame::LoadSkin(const QString& name) {
    platform::CMarkup xml;
    if (!OpenSkinFace(name, "Dialog", xml)) return false;
    m_border.ReadKeys(xml);
    // Goes back to the first element, so that TopImage is found wherever it stands among the keys.
    xml.ResetMainPos();
    while (xml.FindElem())
        if (xml.GetTagName() == "TopImage") m_topImage = FaceImage(xml.GetData());
    return true;
}

int CHotGameFrame::TopHeight() const { return m_topImage ? m_topImage->Height() : 0; }

bool CHotGameFrame::DrawSkin(QPainter* target, QImage* cache) {
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        // Without an image the strip has no height and the picture stays white.
        if (m_topImage)
            FillTexture(&painter, m_topImage.get(), WrapModeTileFlipX, 0, 0, width(), TopHeight());
    }
    if (cache != nullptr)
        *cache = picture;
    else if (target != nullptr)
        target->drawImage(0, 0, picture);
    return true;
}

void CHotGameFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The picture is drawn on first need and then reused.
    if (m_cache.isNull()) DrawSkin(nullptr, &m_cache);
    painter.drawImage(0, 0, m_cache);
}

bool CHotGameFrame::DrawChildBackground(QWidget* child, QPainter& painter) {
    if (m_cache.isNull()) DrawSkin(nullptr, &m_cache);
    // Copies the part of the picture that lies under the child to the painter's origin, so the
    // child's background continues the frame's.
    painter.drawImage(QPoint(0, 0), m_cache, QRect(child->mapTo(this, QPoint(0, 0)), child->size()));
    return true;
}

void CHotGameFrame::UpdateRegion(const QImage&) { setMask(RoundedBottomRegion(width(), height())); }

void CHotGameFrame::resizeEvent(QResizeEvent* event) {
    CSkinFrame::resizeEvent(event);
    if (!m_bInitialised) return;
    m_caption->move(6, 5);
    m_browser->setGeometry(rect().adjusted(1, TopHeight(), -1, -1));
}
