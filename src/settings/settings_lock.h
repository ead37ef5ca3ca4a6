#pragma once
// The settings lock's decisions, apart from the controls they enable.
namespace settings {

// What a call of the lock operation does.
enum class LockAction {
    UndoClick,     // a run is in progress: the button goes back, nothing else changes
    ApplyUnlocked, // the controls get the unlocked state (flag unchanged)
    Lock,          // the controls get the locked state and the flag becomes locked
    AskPassword,   // locked and the button was clicked: the password decides
};

// fromButton: the operator clicked the button (else a loader applies the state).
LockAction DecideLockAction(bool runInProgress, bool unlocked, bool fromButton);

// A settings load locks an unlocked tool when MPVersion is not 0; a locked one stays locked.
bool UnlockedAfterLoad(bool unlocked, unsigned mpVersion);

} // namespace settings
