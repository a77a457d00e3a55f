#pragma once
// A fixture of the layer check (cmake/CheckLayers.cmake): a higher layer may include a lower
// one.

#include <string>

#include "common/result.h"
#include "logging/log.h"
