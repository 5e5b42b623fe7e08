// The saved folder (the store's file, downloads, shared pictures) changed.
// In the browser the folder lives in memory and each change is copied on to
// IndexedDB, or a reload would lose it; elsewhere the folder is the disk.
#pragma once

namespace ve {

void SavedFolderChanged();

}  // namespace ve
