#pragma once
// How the main window opens its dialogs: one replaceable opener per dialog. The installed ones
// open the program's dialogs (or log that one is not there); tests replace them to see what
// the window asked for. The device dialogs' openers hold their port in the owner table while
// the dialog is open.
#include "app/about_texts.h"
#include "mprun/nand_sweep_action.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

struct DialogOpeners {
    std::function<void(QWidget* owner)> options;
    std::function<void(QWidget* owner)> iniSetting;
    std::function<void(QWidget* owner, const AboutTexts& texts)> about;
    // The error dialog: g_ErrorFormMode 1 shows the warning lines, 2 the failure of g_nSelectedPort.
    std::function<void(QWidget* owner, const QStringList& warnings)> errorMessage;
    std::function<void(QWidget* owner)> deviceInfo;
    // The flash access dialog on the 0-based port (its bInstanceAccessFlash).
    std::function<void(QWidget* owner, int port)> accessFlash;
    // The flash detection dialog: the candidate the caller is to apply, or -1 when there is none
    // (the dialog applies the operator's choice itself when it closes).
    std::function<int(QWidget* owner)> flashDetectInfo;
    // The result window of the 0-based port; the caller holds the station for the retrieval
    // and has set g_nSelectedPort.
    std::function<void(QWidget* owner, int port, const QString& titlePrefix)> rdtDetail;
    // The code-block recovery dialog of the 0-based port.
    std::function<void(QWidget* owner, int port)> recovery;
    // The NAND sweep result view, modal, with one port's result (cleared and filled first).
    std::function<void(QWidget* owner, const mprun::NandSweepResult& result)> nandSweepResult;
    // The DRAM test set-up ("Assign Pattern"), modal.
    std::function<void(QWidget* owner)> dramTest;
};

DialogOpeners& Dialogs();
// Back to the logged stand-ins.
void ResetDialogOpeners();
