#include "core/ini_document.h"
