#include "core/https_get.h"
