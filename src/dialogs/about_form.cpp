/*
 * Builds and runs the About dialog. The constructor styles the window, makes the info panel and
 * everything under it transparent to the mouse, and installs an event filter on the hidden square.
 * Each showing refills the memo from AboutLines, sets the caption from AboutCaption and draws both
 * pictures. A left-button release on the window closes it. A press on the hidden square goes
 * through the filter to GodModeShapeMouseDown, which asks for the settings password on a
 * Ctrl-press and, on a match, switches the main window's engineering mode on and extends its
 * caption.
 */
#include "dialogs/about_form.h"

#include "dialogs/dialog_place.h"
#include "dialogs/main_form_services.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "settings/pages/settings_password.h"
#include "ui_about_form.h"
#include "zavuv/log.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

// Set by start-up code; the destructor resets it only while it still names that instance, so it
// never points at a deleted dialog.
TAboutForm* AboutForm = nullptr;

namespace {

// The logo is a 110 x 36 white pixmap with a blue rounded square holding two white bars at the
// left. The bold name is drawn in the same blue in the remaining 74-pixel strip (36 + 74 = 110),
// centred vertically.
QPixmap Logo() {
    QPixmap p(110, 36);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 84, 147));
    g.drawRoundedRect(QRectF(1, 3, 30, 30), 6, 6);
    g.setBrush(Qt::white);
    g.drawRect(QRectF(9, 11, 14, 4));
    g.drawRect(QRectF(9, 21, 14, 4));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(17);
    f.setBold(true);
    g.setFont(f);
    g.setPen(QColor(0, 84, 147));
    g.drawText(QRectF(36, 0, 74, 36), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vorlane"));
    return p;
}

// The pixmap is not pre-filled because the gradient fill covers every pixel, running from white at
// x 0 to the logo's blue at x 457.
QPixmap Banner() {
    QPixmap p(457, 25);
    QPainter g(&p);
    QLinearGradient fade(0, 0, 457, 0);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, QColor(0, 84, 147));
    g.fillRect(p.rect(), fade);
    return p;
}

} // namespace

// Only the two names FormShow asks for give a picture; any other name gives a null pixmap, so the
// label showing it stays empty.
QPixmap AboutPicture(const char* name) {
    const QString n = QString::fromLatin1(name);
    if (n == QLatin1String("PngImage_1"))
        return Logo();
    if (n == QLatin1String("PngImage_2"))
        return Banner();
    return {};
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutForm>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(454, 211);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    QFont memo(QStringLiteral("Arial"));
    memo.setPixelSize(13);
    ui_->InfoMemo->setFont(memo);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    setPalette(white);
    setAutoFillBackground(true);
    ui_->InfoMemo->setPalette(white);
    ui_->InfoMemo->setFocusPolicy(Qt::NoFocus);
    // The panel and everything on it let the mouse through, so a click anywhere reaches the
    // window (a disabled panel would grey the pictures).
    ui_->InfoPanel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // findChildren searches recursively by default, so nested widgets on the panel become
    // transparent too, not only its direct children.
    for (QWidget* w : ui_->InfoPanel->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The filter sees presses on the square before the square does; raise puts the square above
    // the panel so it can receive them at all.
    ui_->GodModeShape->installEventFilter(this);
    ui_->GodModeShape->raise();
    // Called after setFixedSize, so the centring uses the final 454 x 211 size.
    CentreOnScreen(this);
}

TAboutForm::~TAboutForm() {
    if (AboutForm == this)
        AboutForm = nullptr;
}

void TAboutForm::showEvent(QShowEvent* event) {
    // Runs before the base showEvent, so text, caption and pictures are current by the first paint
    // of every showing.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutForm::FormShow() {
    ui_->InfoMemo->clear();
    // The engineering-mode flag is read from the main window at each showing, so the build date
    // and time lines appear on the next showing after the mode is switched on.
    for (const std::string& line : AboutLines(*this, Services().GodMode()))
        ui_->InfoMemo->appendPlainText(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
    setWindowTitle(QString::fromStdString(AboutCaption()));
    // The logo label keeps its designed y but is placed at x 22 and sized 110 x 70, wider than
    // tall for the 36-pixel-high logo.
    ui_->LogoImage->setGeometry(22, ui_->LogoImage->y(), 110, 70);
    ui_->LogoImage->setPixmap(AboutPicture("PngImage_1"));
    ui_->BottomImage->setPixmap(AboutPicture("PngImage_2"));
}

QStringList TAboutForm::Lines() const {
    // One entry per memo line, in the order FormShow appended them.
    return ui_->InfoMemo->toPlainText().split(QLatin1Char('\n'));
}

void TAboutForm::FormClick() {
    close();
}

void TAboutForm::mouseReleaseEvent(QMouseEvent* event) {
    // Clicks on the text and pictures reach the window too: their panel lets them through.
    if (event->button() == Qt::LeftButton)
        FormClick();
    // The base handler still runs for every button, including the left-button case that has
    // already started closing.
    QDialog::mouseReleaseEvent(event);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // Only presses on the square are taken, and returning true keeps the square itself from
    // handling them; other objects and event types go to the base filter.
    if (watched == ui_->GodModeShape && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        GodModeShapeMouseDown((press->modifiers() & Qt::ControlModifier) != 0);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::GodModeShapeMouseDown(bool ctrlHeld) {
    MainFormServices& window = Services();
    // Without Ctrl, or with the mode already on, the press acts like any other click and only
    // closes, so the caption suffix is never appended twice.
    if (!ctrlHeld || window.GodMode()) {
        close();
        return;
    }
    // The engineering commands act on drives: the settings password guards them.
    const auto answer =
        settings::pages::PasswordBox(this, QStringLiteral("Please Input the Password"), QStringLiteral("Password"));
    // A cancelled prompt gives an empty optional; it and a wrong password both log and close
    // without changing the mode.
    if (!answer) {
        LogPrint("######### - God Mode: password prompt cancelled\n");
        close();
        return;
    }
    if (!settings::pages::CheckSettingsPassword(answer->toStdString())) {
        LogPrint("######### - God Mode: wrong password\n");
        close();
        return;
    }
    // The mode is set first, then the current caption gains kGodModeCaptionSuffix; every branch
    // ends with the dialog closed.
    window.SetEngineeringMode(true);
    window.SetCaption(window.Caption() + QString::fromLatin1(kGodModeCaptionSuffix));
    settings::ShowMessage("Welcome To God Mode\n");
    close();
}
