#pragma once
// The About window: the tool's title, version and data versions beside a logo and a banner.
// A click anywhere closes it; a Ctrl-click on the hidden square in its bottom left corner,
// with the settings password, switches the engineering mode on for the rest of the run.
#include "dialogs/about_lines.h"

#include <QDialog>

#include <memory>
#include <string>

class QPixmap;
namespace Ui {
class TAboutForm;
}

// The seven texts (sTitle ... sFlashINIVersion) are filled by the opener before each showing.
class TAboutForm : public QDialog, public AboutInfo {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
    ~TAboutForm() override;

    // Rebuilds the lines, the caption and the pictures.
    void FormShow();
    // A click on the window: closes it.
    void FormClick();
    // A button pressed on the hidden square: the engineering-mode switch.
    void GodModeShapeMouseDown(bool ctrlHeld);

    QStringList Lines() const;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutForm> ui_;
};

// The pictures of the window, drawn by the program: "PngImage_1" the logo (110 x 36),
// "PngImage_2" the banner (457 x 25).
QPixmap AboutPicture(const char* name);

// The program's one instance, created at start-up (null before).
extern TAboutForm* AboutForm;
