#include "features/similaritycontainer.h"
