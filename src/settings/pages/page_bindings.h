#pragma once
// The settings pages' widgets seen as named controls for the transfers: every write is made
// under a signal blocker (the user signals that handlers listen to never fire on it), and a
// handler that must run on a programmatic write is asked of the window by name.
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "settings/page_controls.h"
#include "settings/pages/name_index.h"

namespace settings::pages {

class QtPageControls : public settings::PageControls {
public:
    using HandlerRunner = std::function<void(std::string_view)>;
    QtPageControls(QWidget* root, HandlerRunner runHandler);

    bool Checked(std::string_view name) const override;
    void SetChecked(std::string_view name, bool on) override;
    std::string Text(std::string_view name) const override;
    void SetText(std::string_view name, std::string_view text) override;
    int Index(std::string_view name) const override;
    void SetIndex(std::string_view name, int index) override;
    void SetItems(std::string_view name, const std::vector<std::string>& items) override;
    void SetCheckedItems(std::string_view name, const std::vector<std::string>& items,
                         const std::vector<bool>& checks) override;
    void SetEnabled(std::string_view name, bool on) override;
    void SetVisible(std::string_view name, bool on) override;
    void SetCaption(std::string_view name, std::string_view caption) override;
    void RunHandler(std::string_view handler) override;

    // Names asked for that the window does not hold (each logged once).
    QStringList MissingNames() const { return missing_; }

private:
    QObject* Find(std::string_view name) const;

    QPointer<QWidget> root_;
    HandlerRunner runHandler_;
    NameIndex index_;
    mutable QStringList missing_;
};

// Prepares the pages' controls for the bindings once: the edits' typing limits, the ranges
// of the spin edit, the Down state of the tool bar's mapping and lock buttons, and the
// radio buttons that belong together as exclusive groups of their own.
void InstallPageBindings(QWidget* root);

// The typing limit of an edit (0: none). It binds only what the operator types: a text set
// by the program is shown whole, and a text already longer than the limit may be shortened
// or replaced by one no longer than it, never made longer.
int TypingLimit(const QLineEdit* edit);

} // namespace settings::pages
