#include "PlanBlock.h"
