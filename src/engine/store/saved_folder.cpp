#include "engine/store/saved_folder.h"

namespace ve {

// Written straight to the disk: nothing more to do.
void SavedFolderChanged() {}

}  // namespace ve
