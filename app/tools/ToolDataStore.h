// The common store of tool data: a folder per kind of data under the user folder
// ("UserData/StoreData/" + kind + "s/"), dialogs preset to it, and the recent files of each
// kind listed for the tool panel in the enumerator named after the kind: "SELECT_FILE" (0),
// then "#" + bare file name with the file's 1-based position in BasicTool::FileHistory.
// BasicTool::STORE_DATA and RESTORE_DATA (BasicTool.h) run the dialogs. Main thread only.
#pragma once

class BasicFileDialog;
class BasicTool;
class _str;

// The store folder of a kind, made with its missing parents.
_str ToolStoreFolder(const char *Kind);
// Records a stored or restored file in the history and its kind's enumerator, and rebuilds the
// tool panel when the enumerator gained an entry. A path already in the history keeps its
// position; a bare name already listed points at the newest file of that name.
void RefineToolEnumerator(_str &Kind, _str &Path);
// The image filter of the import and export dialogs.
void AddImageFilter(BasicFileDialog &Dialog);
// The pending restore of BasicTool::CURR_STORE_IDX: an index inside the history is restored
// into the active tool (and recorded again when that succeeds); the request is always reset.
void RestorePendingStoreData();
