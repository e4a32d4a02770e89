#include "collection/mastercache.h"
