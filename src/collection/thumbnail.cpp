#include "collection/thumbnail.h"
