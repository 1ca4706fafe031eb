#include "core/result_table.h"
