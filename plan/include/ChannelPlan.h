#pragma once

// The channel plan library: the model, the block mapping, the files and the
// lint/convert/diff helpers.
#include "PlanBlock.h"
#include "PlanFile.h"
#include "PlanModel.h"
#include "PlanSource.h"
#include "PlanTools.h"
