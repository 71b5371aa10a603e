#include "PlanModel.h"
