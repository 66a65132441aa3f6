/*
 * Runs the message box on the GUI thread whichever thread asks: directly when already there,
 * otherwise through the dialog host, with the narrow-text variant converting first and then taking
 * the same path.
 */
#include "messagebox.h"

#include "dialoghost.h"
#include "platform/codepage.h"
#include "popupbox.h"

namespace {

QString FromSystemCodePage(const char* text) {
    if (text == nullptr) return QString();
    return QString::fromStdU16String(platform::Utf16FromCp936(text));
}

}  // namespace

int PopupMessageBox(QWidget* parent, const QString& title, const QString& text, unsigned type,
                    const QString& linkText, const QString& linkUrl) {
    DialogHost& host = GetDialogHost();
    if (DialogHost::OnGuiThread()) {
        CPopupBox box(parent);
        return box.ShowBox(title, text, type, linkText, linkUrl);
    }
    // Copies of the texts go to the GUI thread; the answer comes back by value.
    return host.Run<int>(
        [title, text, type, linkText, linkUrl](QWidget* owner) {
            CPopupBox box(owner);
            // Only whether parent was null crosses threads, never the pointer; the host supplies
            // owner. IDCANCEL below is the answer when the host was cancelled.
            return box.ShowBox(title, text, type, linkText, linkUrl);
        },
        parent != nullptr, IDCANCEL);
}

int PopupMessageBoxA(QWidget* parent, const char* title, const char* text, unsigned type,
                     const char* linkText, const char* linkUrl) {
    return PopupMessageBox(parent, FromSystemCodePage(title), FromSystemCodePage(text), type,
                           FromSystemCodePage(linkText), FromSystemCodePage(linkUrl));
}
