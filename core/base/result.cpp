// Anchors the core library; the Result template lives in its header.
#include "core/base/result.h"
