// The shared library's exports come from lv_vdisk; this file only gives the
// library a source of its own.
#include "vdisklib/qm_virtual_disk.h"
