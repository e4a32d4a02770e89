#include "arrangement/somrandom.h"
