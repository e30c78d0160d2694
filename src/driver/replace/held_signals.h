// The former name of blocked_signals.h, for the units that still include
// it by that name.
#pragma once

#include "driver/replace/blocked_signals.h"
