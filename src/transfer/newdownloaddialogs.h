#pragma once
// The new-download and patch dialogs as the program's dialog port runs them.  GUI thread only:
// the port hands calls from other threads to the GUI thread (DialogHost) and waits.  Each runs
// the dialog modally without a parent and answers kAnswerOk (the choice filled) or
// kAnswerCancel.

#include "services/dialogport.h"

#include <string>

int RunNewDownloadDialog(const NewDownloadRequest& request, NewDownloadChoice& choice);
int RunPatchDialog(const std::u16string& url, std::u16string& downloadPath);
