#pragma once
// PLACEHOLDER: the game category panel (with the my-games explorer) comes with its own screen
// work.  Until then the main window holds this empty frame in its place with the calls it makes.

#include "skin/skinframe.h"

#include <cstdint>

struct GAMEINFO;

class CGameListFrame : public CSkinFrame {
public:
    explicit CGameListFrame(QWidget* parent = nullptr) : CSkinFrame(parent) {}
    void OpenMyHome() {}
    void SelectCategory(int /*kind*/, bool /*selectFirst*/) {}
    void LoadCategories() {}
    void ReloadLocalGames() {}
    void OnScanFinished() {}
    void AddGame(const GAMEINFO* /*game*/) {}
    void DeleteGame(int32_t /*gameId*/) {}
    void HideGame(int32_t /*gameId*/) {}
    void UnhideGame(int32_t /*gameId*/) {}
    void ShowHiddenGames(bool /*show*/) {}
};
