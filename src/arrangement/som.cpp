#include "arrangement/som.h"
