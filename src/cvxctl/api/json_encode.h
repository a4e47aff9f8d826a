// The JSON encoder lives in jsonenc/, below the layers that use it; this
// header keeps the client's include working until the client names it there.
#pragma once

#include "jsonenc/json_encode.h"
