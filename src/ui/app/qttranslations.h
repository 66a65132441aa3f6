#pragma once
// Qt's own texts (the buttons and labels of its standard dialogs, the edits' context menus) in the
// client's language.

class QCoreApplication;

// Makes Chinese (China) the application's locale and installs Qt's Chinese translations from
// Qt's translations folder on app; false when they are not there, and Qt's texts then stay
// English.
bool InstallQtTranslations(QCoreApplication& app);
