// The shared library's export comes from lv_sentrel; this file only gives
// the library a source of its own.
#include "filterlib/sentrel.h"
