// The settings lock's decisions.
#include <gtest/gtest.h>

#include "settings/settings_lock.h"

using namespace settings;

// Each row is one input. During a run, a button click is undone whether the setup is locked or
// not. Outside a run, a button press locks an unlocked setup and asks for the password on a locked
// one.
TEST(SettingsLock, DecisionsByStateSenderAndRun) {
    struct Case {
        bool run, unlocked, button;
        LockAction action;
    } cases[] = {
        {false, true, true, LockAction::Lock},         {false, true, false, LockAction::ApplyUnlocked},
        {false, false, true, LockAction::AskPassword}, {false, false, false, LockAction::Lock},
        {true, true, true, LockAction::UndoClick},     {true, false, true, LockAction::UndoClick},
        {true, false, false, LockAction::Lock},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideLockAction(c.run, c.unlocked, c.button), c.action) << c.run << c.unlocked << c.button;
}

// A setup stays unlocked after a load only if it was unlocked and the loaded value is 0. A value
// of 2 locks it, and a locked setup stays locked.
TEST(SettingsLock, LoadLocksAProductionSetupAndNeverUnlocks) {
    EXPECT_TRUE(UnlockedAfterLoad(true, 0));
    EXPECT_FALSE(UnlockedAfterLoad(true, 2));
    EXPECT_FALSE(UnlockedAfterLoad(false, 0));
}
