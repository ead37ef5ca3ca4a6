#pragma once
// Pictures of a window wait for its layout: every pending layout request is delivered and
// the window's controls stop moving before the picture is taken.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace testsupport {

inline QList<QRect> ControlPlaces(const QWidget& w) {
    QList<QRect> places{w.geometry()};
    for (const QWidget* c : w.findChildren<QWidget*>())
        places << (c->isVisible() ? c->geometry() : QRect());
    return places;
}

// Delivers layout requests until no control moves (at most a few rounds).
inline void SettleLayout(QWidget& w) {
    for (int round = 0; round < 20; ++round) {
        const QList<QRect> before = ControlPlaces(w);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (w.layout() != nullptr)
            w.layout()->activate();
        QCoreApplication::processEvents();
        if (ControlPlaces(w) == before)
            return;
    }
}

// The picture once the layout has settled.
inline QImage SettledGrab(QWidget& w) {
    SettleLayout(w);
    return w.grab().toImage();
}

// Where a control lies in another's coordinates (a descendant of it).
inline QRect RectIn(const QWidget& control, const QWidget& in) {
    return QRect(control.mapTo(&in, QPoint(0, 0)), control.size());
}

// The shown controls a layout places in w or in any of its children.
inline void LaidOutWidgets(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; layout != nullptr && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* c = item->widget(); c != nullptr && c->isVisible())
            out << c;
        else if (item->layout() != nullptr)
            LaidOutWidgets(item->layout(), out);
    }
}

// What a picture taken too early shows: controls that their layout places side by side lying
// on one another. The pairs that overlap, as "a / b"; controls named in placedByHand (put
// where they stand on purpose) are left out.
inline QStringList OverlappingControls(QWidget& top, const QStringList& placedByHand = {}) {
    QStringList pairs;
    QList<QWidget*> parents{&top};
    parents << top.findChildren<QWidget*>();
    for (QWidget* parent : parents) {
        if (!parent->isVisible())
            continue;
        QList<QWidget*> placed;
        LaidOutWidgets(parent->layout(), placed);
        placed.removeIf([&](const QWidget* w) { return placedByHand.contains(w->objectName()); });
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j)
                if (placed[i]->geometry().intersects(placed[j]->geometry()))
                    pairs << placed[i]->objectName() + " / " + placed[j]->objectName();
    }
    return pairs;
}

// The picture once the layout has settled, saved; checks that no laid-out controls overlap.
inline bool SaveSettledPicture(QWidget& w, const std::filesystem::path& file, const QStringList& placedByHand = {}) {
    const QImage image = SettledGrab(w);
    const QStringList overlaps = OverlappingControls(w, placedByHand);
    EXPECT_TRUE(overlaps.isEmpty()) << file.filename().string() << ": " << overlaps.join(", ").toStdString();
    std::filesystem::create_directories(file.parent_path());
    return image.save(QString::fromStdString(file.string()));
}

} // namespace testsupport
