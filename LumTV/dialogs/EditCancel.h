// What Cancel does in a source dialog, one rule for every dialog that edits a source.
#pragma once

enum class ECancelStep {
    None,            // nothing to undo
    RestoreOpened,   // the edited source gets back what was read at open
    DeleteMade,      // the source this dialog made goes again
};

// An edited source whose read failed at open gets nothing back: the dialog holds only
// its add-mode defaults, which would overwrite the source.
inline ECancelStep CancelStepFor(bool editMode, bool openedRead, bool madeHere)
{
    if (editMode) return openedRead ? ECancelStep::RestoreOpened : ECancelStep::None;
    return madeHere ? ECancelStep::DeleteMade : ECancelStep::None;
}
