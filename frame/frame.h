// The module frame, whole: what a module's files include.
#pragma once

#include "module.h"
