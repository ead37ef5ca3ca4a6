/*
 * Turns the run, lock and caller state into the lock action, and decides whether a settings load
 * keeps the tool unlocked; neither touches any control or flag.
 */
#include "settings/settings_lock.h"

namespace settings {

LockAction DecideLockAction(bool runInProgress, bool unlocked, bool fromButton) {
    if (runInProgress)
        return fromButton ? LockAction::UndoClick : (unlocked ? LockAction::ApplyUnlocked : LockAction::Lock);
    if (unlocked)
        return fromButton ? LockAction::Lock : LockAction::ApplyUnlocked;
    return fromButton ? LockAction::AskPassword : LockAction::Lock;
}

bool UnlockedAfterLoad(bool unlocked, unsigned mpVersion) {
    return unlocked && mpVersion == 0;
}

} // namespace settings
