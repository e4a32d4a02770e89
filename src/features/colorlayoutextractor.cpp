#include "features/colorlayoutextractor.h"
