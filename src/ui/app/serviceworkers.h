#pragma once
// The workers on which the screens run what may wait for the network or the disk (a report to the
// platform, an uninstall that deletes a game's folder, the identification of a game added by
// hand), so that the GUI thread never waits for them.  The main window waits for them to end
// before it stops the services they use.

#include <functional>

class QObject;

// GUI thread: runs work on a worker; then, when given, done on the GUI thread, unless `context`
// has been destroyed by then.
void RunServiceWork(QObject* context, std::function<void()> work, std::function<void()> done = {});

// Blocks until every work started so far has ended (their done calls may still be queued), or
// for at most msecs (-1: no limit); true when none is left.
bool WaitForServiceWork(int msecs = -1);
