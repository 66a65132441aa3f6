#pragma once

#include "skinbutton.h"

// Underlined link text on the parent's picture; a click opens its page, when it has one, as a new
// web page of the client, and then notifies the parent like any button (clicked()).
class CLinkButton : public CSkinButton {
    Q_OBJECT

public:
    explicit CLinkButton(QWidget* parent = nullptr);

    // The page a click opens (empty url: none) and its tab title.
    void SetLink(const QString& title, const QString& url);
    const QString& Url() const { return m_strUrl; }
    const QString& Title() const { return m_strTitle; }

    void SetTextColor(const QColor& color);
    void SetHoverColor(const QColor& color);
    const QColor& TextColor() const { return m_crText; }
    const QColor& HoverColor() const { return m_crHover; }

protected:
    void DrawImage(QPainter& dc, const SkinImagePtr& image) override;
    void DrawCaption(QPainter& dc, const QString& caption) override;

private:
    QString m_strUrl;
    QString m_strTitle;
    QColor m_crText = Qt::black;
    QColor m_crHover = Qt::blue;
};
