#pragma once
// Creates the controls of the control table: one widget (or timer) per row, object name = the
// row's name, caption and items where the row gives them.
#include "settings/pages/page_control_spec.h"

#include <QObject>
#include <QWidget>

namespace settings::pages {

// One control of a row, owned by parent. Timers are QTimer objects (no widget).
QObject* CreatePageControl(const PageControlSpec& spec, QWidget* parent);

// The settings page: a scroll area named after nothing, holding the page's controls in rows
// of a grid, labelled edits with their labels.
QWidget* BuildSettingsPage(int page, QWidget* parent);

} // namespace settings::pages
