#pragma once
// The about panel: the application's icon, name and version, then the build
// label and the credits of the software this program ships and uses.

#include <QDialog>
#include <QString>

namespace About {

// "ビルド " and the build stamp; empty when there is no stamp.
QString buildLabel();
QString buildLabelFor(const QString& stamp);

// The credits: the OCR engine and its Japanese data, the libraries with their
// licences, and where the licence texts are.
QString creditsText();

// The panel's text: the build label, an empty line, then the credits; the
// credits alone when there is no build label.
QString aboutCredits();
QString aboutCreditsFor(const QString& stamp);

} // namespace About

class AboutPanel : public QDialog {
    Q_OBJECT
public:
    explicit AboutPanel(QWidget* parent = nullptr);
};

// Brings the one about panel to the front (made on first use).
void showAboutPanel(QWidget* parent = nullptr);
// The open panel, or null (tests).
AboutPanel* openAboutPanel();
