#pragma once

#include "skinborder.h"
#include "skinframesimple.h"

#include <QImage>
#include <QString>

#include <cstdint>

// A child frame with an eight-piece border from its face (kind "Dialog") and a white inside.  Its
// region drops the magenta pixels of its corners.  The picture is cached at the frame's size and
// rebuilt at every resize and face change.  Frames that need more keys override LoadSkin and call
// this one first.
class CSkinFrame : public CSkinFrameSimple {
    Q_OBJECT

public:
    explicit CSkinFrame(QWidget* parent = nullptr);
    CSkinFrame(const DialogTemplate* tpl, QWidget* parent);

    // The frame that the owner shows now carries 1, the others 0; the frame itself only keeps it.
    virtual void SetFrameFlag(uint8_t flag) { m_frameFlag = flag; }
    uint8_t FrameFlag() const { return m_frameFlag; }

    // Reads the border keys of the face of that name.  False when the face is missing, malformed
    // or not of kind "Dialog"; the members are then unchanged.
    virtual bool LoadSkin(const QString& name);
    // Stores the face name and loads it; once initialised, redraws the cache and the region.
    void SetSkin(const QString& name);
    // Draws the picture at the frame's size into cache (rebuilt) or, without one, to target.
    // False, drawing nothing, unless all eight border images exist.
    virtual bool DrawSkin(QPainter* target, QImage* cache);
    // Sets the frame's region from the cache's corner pixels.
    virtual void UpdateRegion(const QImage& cache);

    const QString& FaceName() const { return m_strFaceName; }
    const QImage& Cache() const { return m_cache; }

    bool DrawChildBackground(QWidget* child, QPainter& painter) override;

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QString m_strFaceName = QStringLiteral("GeneralDialog");
    SkinBorder m_border;
    QImage m_cache;
    uint8_t m_frameFlag = 0;
};
