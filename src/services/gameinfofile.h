#pragma once
// The per-game info file data/info/<id>.dat: a scrambled data container whose text is a GB2312
// XML document holding one GameInfo element.

#include "services/gameinfo.h"

#include <string>

// The container's bytes for a record (what WriteGameInfoFile writes).
std::string EncodeGameInfoFile(const GAMEINFO& game);

// Writes the record's info file atomically to `path` (narrow, system code page).  False when it
// could not be written; the old file, if any, is then unchanged.
bool WriteGameInfoFile(const GAMEINFO* game, const std::string& path);

// True only when the container reads back whole, its text is a well-formed document and it holds
// a GameInfo, which is read into the record.
bool ReadGameInfoFile(const std::string& path, GAMEINFO* game);
