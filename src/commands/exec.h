// The "exec" family: args names a sub-command (exact, case-sensitive),
// extadata holds its parameter.
#pragma once

#include "call/request.h"

void cmd_exec(Request& request);
