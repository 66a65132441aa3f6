#pragma once

#include "skinborder.h"
#include "skinparent.h"
#include "templatedialog.h"

#include <QImage>
#include <QString>

// Answers of the hit test: which part of the borderless window a point is on.
enum HitTestCode {
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// A borderless top-level dialog drawn entirely from its face (kind "Dialog"): four corners, four
// edges and a centre.  The face's margins make its edges resize the window and its caption strip
// move it; its region drops the white pixels of its corners.  The picture is kept in a cache at
// window size, rebuilt at every resize and face change; skinned controls on the dialog take their
// background from it.
class CSkinDialog : public CTemplateDialog, public CSkinParent {
    Q_OBJECT

public:
    explicit CSkinDialog(QWidget* parent = nullptr);
    CSkinDialog(const DialogTemplate* tpl, QWidget* parent);

    // Reads the face named by the stored face name (the argument is not used).  False when the
    // face is missing, malformed or not of kind "Dialog"; the members are then unchanged.
    virtual bool LoadSkin(const QString& name);
    // Stores the face name; once initialised, loads the face and, when that works, redraws the
    // cache and the region.
    void SetSkin(const QString& name);
    // Draws the picture at window size into cache (rebuilt) or, without one, to target.
    virtual bool DrawSkin(QPainter* target, QImage* cache);
    // Sets the window's region from the cache's corner pixels and brings the window forward.
    virtual void UpdateRegion(const QImage& cache);

    // The part of the window that a point in global coordinates is on.
    int HitTest(const QPoint& globalPos) const;

    bool IsInitialised() const { return m_bInitialised; }
    const QString& FaceName() const { return m_strFaceName; }
    const QImage& Cache() const { return m_cache; }
    int NCLeft() const { return m_nNCLeft; }
    int NCRight() const { return m_nNCRight; }
    int NCTop() const { return m_nNCTop; }
    int NCBottom() const { return m_nNCBottom; }
    int NCCaption() const { return m_nNCCaption; }

    bool DrawChildBackground(QWidget* child, QPainter& painter) override;

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    QString m_strFaceName = QStringLiteral("GeneralDialog");
    SkinBorder m_border;
    SkinImagePtr m_pCenter;
    bool m_bInitialised = false;
    QImage m_cache;
    int m_nNCLeft = 0;
    int m_nNCRight = 0;
    int m_nNCTop = 0;
    int m_nNCBottom = 0;
    int m_nNCCaption = 0;

private:
    void SetUp();
};
