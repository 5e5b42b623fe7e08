/*
 * Turns each reported change into a WebSync request.
 */
#include "engine/store/saved_folder.h"

#include "engine/store/web_sync.h"

namespace ve {

// Store::WriteBatch gets here only after COMMIT succeeds.
void SavedFolderChanged() { WebSync::Get().Request(); }

}  // namespace ve
