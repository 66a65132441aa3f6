#pragma once

#include "skinimage.h"

#include <QHeaderView>
#include <QString>

// The column header of the skinned list, drawn from its face (kind "Header"), keys read in this
// order:
//   Image        background, tiled sideways along the bottom; the header takes its height
//   SpliteImage  splitter drawn at the right end of every column
// Headings are drawn centred on one line, cut with an ellipsis.
class CSkinHeader : public QHeaderView {
    Q_OBJECT

public:
    explicit CSkinHeader(QWidget* parent = nullptr);

    // Stores the face name and loads it.
    virtual bool SetSkin(const QString& name);
    // Reads the face of that name.  False (nothing changed) when it is missing, malformed or not
    // of kind "Header".
    virtual bool LoadSkin(const QString& name);

    // Scales the widths of every column but skipped (-1: none) so that together they fill the
    // header's width less skippedWidth.
    void FitColumns(int skipped, int skippedWidth);

    const QString& FaceName() const { return m_strFaceName; }
    const SkinImagePtr& BackgroundImage() const { return m_pBackground; }
    const SkinImagePtr& SplitterImage() const { return m_pSplitter; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    QString m_strFaceName = QStringLiteral("GeneralListHeader");
    SkinImagePtr m_pBackground;
    SkinImagePtr m_pSplitter;
};
