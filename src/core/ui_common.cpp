/*
 * Sends a quit click to MyUtils::toHome, which loads scene 0.
 */
#include "core/ui_common.h"

#include "core/my_utils.h"

namespace vellora {

void UICommon::ClickQuit() { MyUtils::toHome(); }

}  // namespace vellora
