#pragma once
// Deleting files and whole folder trees (a game's uninstall).  Paths are narrow system-code-page
// text.
//
// A tree delete never follows a symbolic link: a link is removed as a link, and what it points at
// stays.  It refuses the root folder, the home folder, the program folder and every folder above
// them, whatever path leads there.

#include <string>
#include <vector>

// Deletes a file.  With clearReadOnly, a file without write permission for its owner first gets
// it, as a read-only file must lose its mark before it can go.
bool DeleteFileForce(const std::string& path, bool clearReadOnly);

// Deletes everything under `folder` and then the folder.  Regular files and links are deleted
// (when that fails, the folder holding them is made writable for its owner and the delete is
// tried again); sub-folders are deleted the same way; any other entry (a device, a pipe, a socket)
// is left in place.  True when every entry went.  False for an empty name, a folder that cannot
// be listed, a folder that is itself a link, and a protected folder (nothing is touched then).
bool DeleteFolderTree(const std::string& folder);
// The same with the folders to protect given (tests); DeleteFolderTree protects
// DefaultProtectedFolders().
bool DeleteFolderTree(const std::string& folder, const std::vector<std::string>& protectedFolders);

// "/", the home folder and the program folder.
std::vector<std::string> DefaultProtectedFolders();

// True when `folder` (an absolute path without "." or ".." parts and without links) is one of the
// protected folders or lies above one of them.
bool IsProtectedFolder(const std::string& folder, const std::vector<std::string>& protectedFolders);
