#include "PlanTools.h"
