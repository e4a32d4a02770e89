#include "imaging/imageio.h"
