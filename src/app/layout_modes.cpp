/*
 * Turns the four mode buttons' clicks into changes of the settings flags, and computes panel
 * places without any widgets. Each click function edits ini in place and returns a ModeChange
 * whose buttons are always read back from the edited flags, so the UI shows exactly what the flags
 * now hold. ResetLayout copies the panels and moves only the connected ones, either by the
 * port-mapping sequence or in a grid, and tracks the largest right and bottom edges as scroll
 * ranges.
 */
#include "app/layout_modes.h"

#include "zavuv/log.h"

#include <algorithm>
#include <cstdint>

ModeButtons ButtonsFromFlags(const AP_INIState_T& ini) {
    return {ini.EnAutoAlignmentByPortMapping != 0, ini.bEnPowerOnSeq != 0, ini.EnPinMapping != 0,
            ini.EnAutoAlignment != 0};
}

// Down turns port mapping on and automatic alignment off, so the two stay exclusive. Up turns off
// port mapping and everything that depends on it (power-on sequence, pin mapping), then falls back
// to automatic alignment.
ModeChange PortMappingClick(bool down, bool runInProgress, AP_INIState_T& ini) {
    ModeChange c;
    // During a run nothing changes: the buttons snap back to the flags, which undoes the click
    // shown on screen.
    if (runInProgress) {
        LogPrint("######### - Execute Button is pressed\n");
        c.refused = true;
        c.buttons = ButtonsFromFlags(ini);
        return c;
    }
    if (down) {
        ini.EnAutoAlignmentByPortMapping = 1;
        ini.EnShowBarcodeInDeviceNumSequency = 1;
        ini.EnAutoAlignment = 0;
        // The Seq. edits are read-only while the power-on sequence is on.
        c.seqEdits = ini.bEnPowerOnSeq != 0 ? SeqEditState::ShowDisabled : SeqEditState::ShowEnabled;
        c.seqButtonsShown = true;
    } else {
        ini.EnAutoAlignmentByPortMapping = 0;
        ini.EnShowBarcodeInDeviceNumSequency = 0;
        ini.bEnPowerOnSeq = 0;
        ini.EnPinMapping = 0;
        ini.EnAutoAlignment = 1;
        c.seqEdits = SeqEditState::HideEnabled;
        c.seqButtonsShown = false;
    }
    c.buttons = ButtonsFromFlags(ini);
    // Only a port-mapping change asks for the ports to be discovered again.
    c.refresh = true;
    return c;
}

ModeChange PowerMappingClick(bool down, AP_INIState_T& ini) {
    ModeChange c;
    if (down) {
        ini.bEnPowerOnSeq = 1;
        c.seqEdits = SeqEditState::Disabled;
    } else {
        ini.bEnPowerOnSeq = 0;
        ini.EnPinMapping = 0;
        c.seqEdits = SeqEditState::Enabled;
    }
    c.buttons = ButtonsFromFlags(ini);
    return c;
}

ModeChange PinClick(bool down, AP_INIState_T& ini) {
    ModeChange c;
    ini.EnPinMapping = down ? 1 : 0;
    c.buttons = ButtonsFromFlags(ini);
    return c;
}

ModeChange AlignmentClick(bool down, bool runInProgress, AP_INIState_T& ini) {
    ModeChange c;
    if (runInProgress) {
        LogPrint("######### - Execute Button is pressed\n");
        c.refused = true;
        c.buttons = ButtonsFromFlags(ini);
        return c;
    }
    // Mirror of PortMappingClick: down forces port mapping and its dependants off, up hands the
    // layout back to port mapping.
    if (down) {
        ini.EnAutoAlignment = 1;
        ini.EnAutoAlignmentByPortMapping = 0;
        ini.EnShowBarcodeInDeviceNumSequency = 0;
        ini.bEnPowerOnSeq = 0;
        ini.EnPinMapping = 0;
        c.seqEdits = SeqEditState::HideEnabled;
    } else {
        ini.EnAutoAlignment = 0;
        ini.EnAutoAlignmentByPortMapping = 1;
        ini.EnShowBarcodeInDeviceNumSequency = 1;
        c.seqEdits = SeqEditState::ShowEnabled;
    }
    c.buttons = ButtonsFromFlags(ini);
    return c;
}

ResetLayoutResult ResetLayout(const ResetLayoutInput& in, const AP_INIState_T& ini) {
    ResetLayoutResult r;
    // The copy comes first so that a stopped result still returns the panels' current places.
    r.panels.assign(in.panels.begin(), in.panels.end());
    if (in.pinDown || in.runInProgress) {
        LogPrint("######### - PinSpeedButton is down or Execute Button is pressed\n");
        r.stopped = true;
        return r;
    }
    // For example, a 900-wide scroll box and 300-wide panels give a step of 3; a zero panel width
    // or a box narrower than one panel gives 0.
    r.layoutStep = in.stylePanelWidth > 0 ? in.scrollBoxWidth / in.stylePanelWidth : 0;
    if (r.layoutStep == 0) {
        LogPrint("######### - g_PanelLayoutStep is 0\n");
        r.stopped = true;
        return r;
    }
    // Pin mapping overrides port mapping, and the grid is used instead.
    const bool byMapping = ini.EnAutoAlignmentByPortMapping != 0 && ini.EnPinMapping == 0;
    if (byMapping && !in.seqValid) {
        r.message = "Please Check Seq. num ! [Don't repeat. Range 1~16]";
        r.panels.assign(in.panels.begin(), in.panels.end());
        return r;
    }
    r.rangesSet = true;
    int n = 0;
    for (std::size_t p = 0; p < r.panels.size(); ++p) {
        // Disconnected panels keep their place, do not use a grid cell, and do not widen the
        // scroll ranges.
        const bool connected = p < in.connected.size() && in.connected[p];
        if (!connected)
            continue;
        app::Rect& rect = r.panels[p];
        const app::Rect before = rect;
        if (byMapping) {
            // The panel goes to row k of the sequence; when several k name the same port, the last
            // one wins.
            for (int k = 0; k < 16; ++k)
                if (ini.DevicePortNum[k] == p + 1)
                    rect = {0, k * before.height, in.backgroundWidth, 26};
        } else if (ini.EnAutoAlignment != 0) {
            // For example, a 1000-wide window with 300-wide panels gives 3 columns, so the fifth
            // connected panel (n = 4) goes to column 1, row 1.
            int columns = static_cast<uint8_t>(in.stylePanelWidth > 0 ? in.windowWidth / in.stylePanelWidth : 0);
            if (columns == 0 || ini.EnListStylePanel != 0)
                columns = 1;
            rect.left = (n % columns) * before.width;
            rect.top = (n / columns) * before.height;
            n = static_cast<uint8_t>(n + 1);
        }
        // A panel left where it was still counts toward the ranges.
        r.rangeWidth = std::max(r.rangeWidth, rect.Right());
        r.rangeHeight = std::max(r.rangeHeight, rect.Bottom());
    }
    return r;
}

FrameResize FrameForWindow(int width, int height) {
    FrameResize f;
    // This centers a 340 by 400 area in the window.
    f.label2Left = (width - 340) / 2;
    f.label2Top = (height - 400) / 2;
    f.label3Left = width - 370;
    f.label3Top = height - 430;
    f.settingPagesWidth = width - 17;
    f.settingPagesHeight = height - 174;
    return f;
}
