/* placeholder until the walker lands */
#include "walker.h"
