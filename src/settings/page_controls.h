#pragma once
// The settings pages as the transfers see them: named controls reached by their object
// names, without the UI framework. The window implements it over its widgets (writes from
// here never raise the controls' user signals); tests implement it over plain maps.
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class PageControls {
public:
    virtual ~PageControls() = default;

    // Check boxes, radio buttons and the Down state of speed buttons.
    virtual bool Checked(std::string_view name) const = 0;
    virtual void SetChecked(std::string_view name, bool on) = 0;
    // Edits, labelled edits and spin edits.
    virtual std::string Text(std::string_view name) const = 0;
    virtual void SetText(std::string_view name, std::string_view text) = 0;
    // Combo boxes and radio groups: the selected item, -1 for none.
    virtual int Index(std::string_view name) const = 0;
    virtual void SetIndex(std::string_view name, int index) = 0;
    // A combo box's items (the selection becomes none).
    virtual void SetItems(std::string_view name, const std::vector<std::string>& items) = 0;
    // A check list box's items with their check marks.
    virtual void SetCheckedItems(std::string_view name, const std::vector<std::string>& items,
                                 const std::vector<bool>& checks) = 0;
    virtual void SetEnabled(std::string_view name, bool on) = 0;
    virtual void SetVisible(std::string_view name, bool on) = 0;
    virtual void SetCaption(std::string_view name, std::string_view caption) = 0;
    // Runs a window handler by name where a programmatic write must run it (see
    // page_handler_rules.h) or where the refresh calls a window operation.
    virtual void RunHandler(std::string_view handler) = 0;
};

} // namespace settings
