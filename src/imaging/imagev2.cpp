#include "imaging/imagev2.h"
