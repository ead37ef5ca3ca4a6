#pragma once
// The run's progress animation: twelve frames drawn in code (a ring of dots whose bright dot
// goes round), shown one after the other in ProgressImage on a UI-thread timer while a run
// goes on. Made when the run's workers are about to start; destroying it ends the
// animation, hides the image and frees its picture.
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <array>

class QTimer;

class TMyThread : public QObject {
public:
    static constexpr int kFrames = 12;
    static constexpr int kFrameMs = 83;

    // Shows image with frame 1 at once, then the next frame every 83 ms.
    explicit TMyThread(QLabel* image);
    ~TMyThread() override;
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    // The frame shown next, 1 to 12.
    int Frame() const { return frame_; }
    // Frame n (1-12) at size x size pixels.
    static QPixmap MakeFrame(int frame, int size);

private:
    void Execute();

    QPointer<QLabel> image_;
    QTimer* timer_ = nullptr;
    int frame_ = 1;
    std::array<QPixmap, kFrames> frames_;
};
