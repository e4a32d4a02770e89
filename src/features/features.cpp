#include "features/features.h"
