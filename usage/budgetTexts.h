// The texts live in one readable table, texts/texts.h; this name stays so that
// the files which include it need no change.
#pragma once

#include "texts/texts.h"
