#include "dialogport.h"

#include "skin/dialoghost.h"
#include "skin/dialogresult.h"
#include "skin/popupbox.h"

#include <QString>

int CDialogPort::ShowMessageBox(const MessageBoxRequest& request) {
    const QString title = QString::fromStdU16String(request.title);
    const QString text = QString::fromStdU16String(request.text);
    const QString linkText = QString::fromStdU16String(request.linkText);
    const QString linkUrl = QString::fromStdU16String(request.linkUrl);
    const unsigned type = request.type;
    // The host hands the owner (the main window, or none) to the GUI thread's task.
    return GetDialogHost().Run<int>(
        [=](QWidget* owner) {
            CPopupBox box(owner);
            return box.ShowBox(title, text, type, linkText, linkUrl);
        },
        request.ownedByMainWindow, IDCANCEL);
}
