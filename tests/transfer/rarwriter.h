#pragma once
// The RAR writer lives with the stand-in, which builds the sample games' archives with it.
#include "../standin/rarwriter.h"
