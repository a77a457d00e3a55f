// A fixture of the layer check (cmake/CheckLayers.cmake): the include of shell/event_hub.h
// below points up, from logging to shell, and is the one the check must name, with this file
// and line 11. The others are allowed: the file's own layer, a lower one, and what is not a
// layer at all.

#include <string>

#include "common/result.h"
#include "logging/log.h"
#include "support/anything.h"
#include "shell/event_hub.h"
