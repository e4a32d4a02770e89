#include "collection/imagefilelist.h"
