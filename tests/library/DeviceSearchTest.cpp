#include "SimulatedFixture.h"
