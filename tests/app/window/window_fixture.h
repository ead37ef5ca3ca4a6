#pragma once
// A program folder copied from sample/ for one test, the program-wide state of a fresh
// start, and every operator prompt recorded instead of shown.
#include "app/main_form.h"
#include "app/main_globals.h"
#include "platform/clock.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        std::filesystem::copy(VORLANE_SAMPLE_DIR, dir_.path(), std::filesystem::copy_options::recursive);
        ResetMainGlobals();
    }
    ~WindowTest() override { ResetMainGlobals(); }

    const std::filesystem::path& Home() const { return dir_.path(); }
    std::unique_ptr<TMainForm> NewForm() { return std::make_unique<TMainForm>(); }
    // A shown window after its start-up pass, the first discovery's timer stopped.
    std::unique_ptr<TMainForm> StartedForm() {
        auto form = NewForm();
        form->show();
        form->FormShow();
        form->Timer129()->stop();
        return form;
    }

    // Runs the event loop until done() holds (the worker's queued reports), at most a minute.
    static bool ProcessUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }

    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    testsupport::TempDir dir_;
    testsupport::ScopedWorkDir work_{dir_.path()};
    settings::pages::ScopedPromptRecorder prompts_;
    settings::ScopedNotifyCollector notices_;
};
