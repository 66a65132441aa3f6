#pragma once
// The tiles of the my-games explorer: one game each, with its picture, name and actions.  Client
// games (categories 1 and 2) get the big tile with its column of function buttons; Flash and web
// games (3 and 4) the small one.  A tile copies what it shows; it never holds the record.

#include "skin/skinframesimple.h"

#include <QString>

#include <cstdint>

struct GAMEINFO;
class CLinkButton;
class CSkinButton;
class CSkinStatic;

// The folder that the records' relative picture files (data/img/...) are read from; the program
// folder by default (the current folder).  GUI thread.
void SetGamePictureFolder(const QString& folder);
QString GamePicturePath(const std::u16string& file);

class CGameInfoPage : public CSkinFrameSimple {
    Q_OBJECT

public:
    using CSkinFrameSimple::CSkinFrameSimple;

    // Makes the tile a child of the parent and creates its controls.
    virtual bool Create(QWidget* parent) = 0;
    virtual void SetGameInfo(const GAMEINFO* game) = 0;
    virtual int GameId() const = 0;

protected:
    // A press on the tile itself gives the keyboard focus to its grid.
    void mousePressEvent(QMouseEvent* event) override;
};

class CGameInfoBigPage : public CGameInfoPage {
    Q_OBJECT

public:
    enum : int {
        IDC_PICTURE = 1039, IDC_LINK1 = 1006, IDC_LINK2 = 1045, IDC_LINK3 = 1046,
        IDC_RUN = 1002, IDC_UNINSTALL = 1003, IDC_REPORT = 1004, IDC_NEWS = 1005,
        IDC_HIDE = 1007, IDC_UPDATE = 1103, IDC_NAME = 1097,
    };
    static constexpr int kWidth = 165;
    static constexpr int kHeight = 192;

    explicit CGameInfoBigPage(QWidget* parent = nullptr);

    bool Create(QWidget* parent) override;
    void SetGameInfo(const GAMEINFO* game) override;
    int GameId() const override { return m_nGameId; }
    bool LoadSkin();
    void OnCommand(int id);

    CSkinButton* Button(int id) const;
    CLinkButton* Link(int index) const { return m_links[index]; }
    CSkinStatic* Picture() const { return m_picture; }
    CSkinStatic* NameText() const { return m_name; }
    const QString& HideFace() const { return m_strHideFace; }
    const QString& ShowFace() const { return m_strShowFace; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHideButton(bool hidden);
    void Uninstall();
    void ReportError();
    QRect ScreenRect(QWidget* button) const;

    CSkinStatic* m_picture;
    CLinkButton* m_links[3];
    CSkinButton* m_run;
    CSkinButton* m_uninstall;
    CSkinButton* m_report;
    CSkinButton* m_news;
    CSkinButton* m_hide;
    CSkinButton* m_update;
    CSkinStatic* m_name;
    QString m_strUrls[3];
    QString m_strHideFace;
    QString m_strShowFace;
    int m_nGameId = 0;
    int m_nCategory = 0;
};

class CGameInfoSmallPage : public CGameInfoPage {
    Q_OBJECT

public:
    enum : int { IDC_PICTURE = 1039, IDC_CLOSE = 1010, IDC_NAME = 1114 };
    static constexpr int kWidth = 122;
    static constexpr int kHeight = 115;

    explicit CGameInfoSmallPage(QWidget* parent = nullptr);

    bool Create(QWidget* parent) override;
    void SetGameInfo(const GAMEINFO* game) override;
    int GameId() const override { return m_nGameId; }
    void OnCommand(int id);

    CSkinStatic* Picture() const { return m_picture; }
    CSkinButton* CloseButton() const { return m_close; }
    CLinkButton* NameLink() const { return m_nameLink; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CSkinStatic* m_picture;
    CSkinButton* m_close;
    CLinkButton* m_nameLink;
    QString m_strName;
    int m_nGameId = 0;
};
