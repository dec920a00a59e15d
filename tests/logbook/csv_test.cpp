#include "tests/logbook/rig.h"
