#pragma once
// PLACEHOLDER: the transfer window (its lists, the task store and the download engine) comes with
// the transfer manager's own work, which replaces this file.  Until then the main window holds
// this empty frame in its place behind the same calls: downloads are refused (AddDownload answers
// false and the main window logs the refusal), the task limit is checked as the real window
// checks it, and the engine user id is the one read at start.

#include "skin/skinframe.h"
#include "transfer/core/engineids.h"

#include <QString>

#include <cstdint>

class CUpAndDownDlg : public CSkinFrame {
public:
    explicit CUpAndDownDlg(QWidget* parent = nullptr) : CSkinFrame(parent) {}

    int64_t GetUserId() const { return EngineUserId(); }
    bool AddDownload(const QString& /*url*/, const QString& /*downloadFolder*/,
                     const QString& /*installFolder*/, int32_t /*gameId*/) {
        return false;
    }
    bool SetMaxDownloadTasks(int count) { return count >= 1 && count <= 10; }
    void SetFrameFlag(uint8_t flag) override {
        CSkinFrame::SetFrameFlag(flag);
        setVisible(flag != 0);
    }
    // Removes the task strips it made and stops the engine; nothing to stop here.
    void Teardown() {}
    // WM_TASK_START, WM_TASK_STOP, WM_TASK_DELETE from the main window (wParam: the strip).
    intptr_t OnTaskMessage(uint32_t /*message*/, uintptr_t /*strip*/) { return 0; }
};
