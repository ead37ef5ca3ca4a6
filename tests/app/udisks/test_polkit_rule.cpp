// The polkit rule the package installs for the disk service, run in the JavaScript engine
// polkit itself uses, with stand-ins for polkit's action and subject: the group "vorlane"
// may unmount, wipe, rescan and mount removable drives, from a seat session or from none (a
// service, a runner, an ssh login); nothing else is granted.
#include <duktape.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

class PolkitRule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(heap) << "no JavaScript heap";
        Eval("var rules = [];"
             "var polkit = {Result: {NO: 'no', YES: 'yes', AUTH_SELF: 'auth_self', AUTH_ADMIN: 'auth_admin',"
             "                       NOT_HANDLED: null},"
             "              addRule: function(rule) { rules.push(rule); }, log: function() {}};"
             "function decide(id, group, removable) {"
             "    var action = {id: id, lookup: function(key) {"
             "        return key == 'drive.removable' ? (removable ? 'true' : 'false') : undefined; }};"
             "    var subject = {user: 'op', local: true, active: true,"
             "                   isInGroup: function(g) { return g == group; }};"
             "    for (var i = 0; i < rules.length; ++i) {"
             "        var r = rules[i](action, subject);"
             "        if (r !== null && r !== undefined) return String(r);"
             "    }"
             "    return 'not handled';"
             "}");
        std::ifstream in(std::string(VORLANE_SOURCE_DIR) + "/packaging/50-vorlane-udisks.rules");
        ASSERT_TRUE(in) << "the rule file";
        std::stringstream text;
        text << in.rdbuf();
        Eval(text.str());
    }
    // Evaluates code; its result as text, or the error.
    std::string Eval(const std::string& code) {
        duk_context* ctx = heap.get();
        const bool ok = duk_peval_string(ctx, code.c_str()) == 0;
        std::string result = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        EXPECT_TRUE(ok) << result;
        return result;
    }
    std::string Decide(const std::string& id, const std::string& group, bool removable) {
        return Eval("decide('" + id + "', '" + group + "', " + (removable ? "true" : "false") + ")");
    }

    std::unique_ptr<duk_context, void (*)(duk_context*)> heap{duk_create_heap_default(), duk_destroy_heap};
};

TEST_F(PolkitRule, VorlaneGroupMayChangeRemovableDrivesFromAnySession) {
    for (const char* id :
         {"org.freedesktop.udisks2.filesystem-unmount-others", "org.freedesktop.udisks2.modify-device",
          "org.freedesktop.udisks2.modify-device-other-seat", "org.freedesktop.udisks2.rescan",
          "org.freedesktop.udisks2.filesystem-mount", "org.freedesktop.udisks2.filesystem-mount-other-seat"}) {
        EXPECT_EQ(Decide(id, "vorlane", true), "yes") << id;
        EXPECT_EQ(Decide(id, "users", true), "not handled") << id;
        EXPECT_EQ(Decide(id, "vorlane", false), "not handled") << id;
    }
    // System disks and every other step keep the site's policy.
    for (const char* id :
         {"org.freedesktop.udisks2.modify-device-system", "org.freedesktop.udisks2.modify-device-system-other-seat",
          "org.freedesktop.udisks2.filesystem-mount-system", "org.freedesktop.udisks2.open-device",
          "org.freedesktop.udisks2.power-off-drive-other-seat"})
        EXPECT_EQ(Decide(id, "vorlane", true), "not handled") << id;
}

} // namespace
