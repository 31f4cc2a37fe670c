#pragma once
// Qt's own texts in Japanese: the file chooser's labels and buttons, the
// text fields' context menu, the standard buttons. All of the application's
// own texts are Japanese, so Qt's are too, whatever the user's locale.

class QCoreApplication;

// Loads qtbase_ja from Qt's translations folder and installs it on `app`.
// False when the translation is not there (the texts stay in English).
bool installQtTranslations(QCoreApplication& app);
