#include "arrangement/som.h"

// The program trains on doubles; compile that map once, here.
template class som<double>;
