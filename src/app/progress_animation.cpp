/*
 * Builds all twelve frames once, shows the first at once and then advances them on a timer owned
 * by the object, so the animation runs on the UI thread with no thread of its own. The destructor
 * stops the timer, clears gZQGlobal.pMyThread when it names this object, and hides and empties the
 * label.
 */
#include "app/progress_animation.h"

#include "app/main_globals.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace {
constexpr int kDefaultSize = 24;
}

TMyThread::TMyThread(QLabel* image) : image_(image) {
    // With no label, or one 4 pixels high or less, the frames are 24 pixels; otherwise they take
    // the label's shorter side, e.g. 40 wide by 30 high gives 30.
    const int size = image != nullptr && image->height() > 4 ? std::min(image->height(), image->width()) : kDefaultSize;
    for (int n = 1; n <= kFrames; ++n)
        frames_[static_cast<std::size_t>(n - 1)] = MakeFrame(n, size);
    timer_ = new QTimer(this);
    timer_->setInterval(kFrameMs);
    connect(timer_, &QTimer::timeout, this, [this] { Execute(); });
    if (image_)
        image_->setVisible(true);
    Execute();
    timer_->start();
}

TMyThread::~TMyThread() {
    timer_->stop();
    if (gZQGlobal.pMyThread == this)
        gZQGlobal.pMyThread = nullptr;
    if (image_) {
        image_->setVisible(false);
        image_->setPixmap(QPixmap());
    }
}

void TMyThread::Execute() {
    if (image_)
        image_->setPixmap(frames_[static_cast<std::size_t>(frame_ - 1)]);
    // frame_ counts from 1 and wraps after 12 back to 1, so frames_[frame_ - 1] is never out of
    // range.
    frame_ = frame_ == kFrames ? 1 : frame_ + 1;
}

QPixmap TMyThread::MakeFrame(int frame, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal centre = size / 2.0;
    const qreal radius = size * 0.36;
    const qreal dot = std::max<qreal>(1.0, size * 0.09);
    for (int i = 0; i < kFrames; ++i) {
        // The dot of this frame is brightest; the ones behind it fade out.
        const int behind = ((frame - 1) - i + kFrames) % kFrames;
        QColor c(0, 90, 200);
        // Alpha falls by 200/11 per step behind, from 255 down to 55. With frame 1, dot 0 gets
        // 255, dot 11 gets 237 and dot 1 gets 55.
        c.setAlpha(255 - behind * 200 / (kFrames - 1));
        p.setBrush(c);
        // The -90 degrees puts dot 0 at the top; with y pointing down, the dots then go round
        // clockwise.
        const qreal a = qDegreesToRadians(i * 360.0 / kFrames - 90.0);
        p.drawEllipse(QPointF(centre + radius * qCos(a), centre + radius * qSin(a)), dot, dot);
    }
    return pixmap;
}
