#include "app/master_app/executor.h"

namespace kestrix {

void execute_action(MasterApp&, GuiContext&, Action) {
    // The commands arrive with the command executor; until then every Action does nothing.
}

}  // namespace kestrix
