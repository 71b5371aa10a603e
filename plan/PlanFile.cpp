#include "PlanFile.h"
