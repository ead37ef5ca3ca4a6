/*
 * Fake of settings::PageControls that keeps each named control's state in a map, so transfer tests
 * can drive and inspect pages without widgets. Setters create a control on first use through At.
 * Getters go through Get, which returns a default FakeControl for an unknown name without adding
 * it. RunHandler only records handler names in call order.
 */
#pragma once
// The settings pages as plain maps, for the transfer tests. A combo box given items keeps
// an index only inside them (-1 otherwise), as a real combo box does.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/page_controls.h"

struct FakeControl {
    bool checked = false;
    std::string text;
    int index = -1;
    // An empty optional means the control was never given items, so SetIndex keeps any index.
    std::optional<std::vector<std::string>> items;
    std::vector<bool> checks;
    bool enabled = true;
    bool visible = true;
    std::string caption;
};

class FakePageControls : public settings::PageControls {
public:
    bool Checked(std::string_view n) const override { return Get(n).checked; }
    void SetChecked(std::string_view n, bool on) override { At(n).checked = on; }
    std::string Text(std::string_view n) const override { return Get(n).text; }
    void SetText(std::string_view n, std::string_view t) override { At(n).text = t; }
    int Index(std::string_view n) const override { return Get(n).index; }
    void SetIndex(std::string_view n, int i) override {
        FakeControl& c = At(n);
        // With 3 items, SetIndex(n, 3) or SetIndex(n, -2) stores -1, while 2 stays 2.
        c.index = c.items && (i < 0 || i >= static_cast<int>(c.items->size())) ? -1 : i;
    }
    void SetItems(std::string_view n, const std::vector<std::string>& items) override {
        At(n).items = items;
        // New items clear the selection, so an index into the old list never points into the new
        // one.
        At(n).index = -1;
    }
    void SetCheckedItems(std::string_view n, const std::vector<std::string>& items,
                         const std::vector<bool>& checks) override {
        // Unlike SetItems, this leaves the index as it was.
        At(n).items = items;
        At(n).checks = checks;
    }
    void SetEnabled(std::string_view n, bool on) override { At(n).enabled = on; }
    void SetVisible(std::string_view n, bool on) override { At(n).visible = on; }
    void SetCaption(std::string_view n, std::string_view t) override { At(n).caption = t; }
    void RunHandler(std::string_view h) override { handlers.emplace_back(h); }

    FakeControl& At(std::string_view n) { return controls[std::string(n)]; }
    // Returns a copy, so const reads never insert into controls.
    FakeControl Get(std::string_view n) const {
        auto it = controls.find(std::string(n));
        return it == controls.end() ? FakeControl{} : it->second;
    }

    std::map<std::string, FakeControl> controls;
    std::vector<std::string> handlers;
};
