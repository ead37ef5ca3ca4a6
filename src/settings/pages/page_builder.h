#pragma once
// The settings pages come from their Designer forms (page_*.ui); the window frame's controls
// (tool bar, bottom panel, port area, timers) from the rows of the control table.
#include "settings/pages/page_control_spec.h"

#include <QObject>
#include <QPalette>
#include <QWidget>

namespace settings::pages {

// One control of a frame row, owned by parent. Timers are QTimer objects (no widget).
QObject* CreatePageControl(const PageControlSpec& spec, QWidget* parent);

// The settings page: a scroll area holding the page's form.
QWidget* BuildSettingsPage(int page, QWidget* parent);

// What the forms leave to code: each labelled edit's label (its "labelText") goes beside it
// into its form row, and a caption label shows and hides with the control it names.
void FinishForm(QWidget* form);

// A group's own background in the colour of role (the tool-tip background of a highlighted
// group, the button face); its text in the colour that goes with it. Disabled, the group looks
// like every disabled control: the window's colour under the greyed text.
void FillGroupBackground(QWidget* group, QPalette::ColorRole role);

// follower shows and hides with leader (a caption with its control, a button with its pair).
void FollowVisibility(QWidget* follower, QWidget* leader);

} // namespace settings::pages
