#pragma once
// The operator dialogs that the shell (and whoever has no dialogs of its own) shows through.

#include "dialogs/operator_dialogs.h"

namespace cf::shell {

// nullptr restores the default dialogs. The object stays owned by the caller.
void setOperatorDialogs(OperatorDialogs *dialogs);
OperatorDialogs &operatorDialogs();

} // namespace cf::shell
