#pragma once
// The shared cursor and font of the client's windows, made on first use on the GUI thread and
// kept for the rest of the run.

class QCursor;
class QFont;

// The system's hand cursor.
const QCursor& GetHandCursor();
// The main window's font in bold (weight 700); the application's font before the main window
// exists.
const QFont& GetBoldFont();
