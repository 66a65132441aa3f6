#pragma once
// The art program draws the skin's images file by file: each art source registers a drawer that
// writes its images into the folder it is given.

#include <QString>

#include <vector>

using ArtDrawer = bool (*)(const QString& folder);

// Called from a static initialiser of each art source; returns true.
bool RegisterArt(ArtDrawer drawer);
const std::vector<ArtDrawer>& RegisteredArt();
