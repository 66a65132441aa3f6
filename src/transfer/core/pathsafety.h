#pragma once
// Names from outside (a URL's file name, a game name, a task-list entry) become file and folder
// names only through these helpers: one path component that cannot climb out of the folder it is
// joined to.

#include <string>
#include <string_view>

// The name as one safe path component: the characters ':', '"', '*', '<', '>', '|', '\', '/'
// and control characters become '_', and a name of dots only ("." or "..") becomes underscores.
// An empty name stays empty.
std::u16string SafePathComponent(std::u16string_view name);

// Whether the name is a non-empty, safe component as it stands.
bool IsSafePathComponent(std::u16string_view name);

// folder + "/" + name (one trailing "/" of the folder dropped); empty when the folder is empty or
// the name is no safe component, so the result always lies directly inside the folder.
std::u16string JoinInsideFolder(std::u16string_view folder, std::u16string_view name);
