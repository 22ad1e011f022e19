// Publication of the nine platform constants on the host's library object.
#ifndef WINPROXY_CONSTANTS_H
#define WINPROXY_CONSTANTS_H

#include "python_headers.h"

// Sets the constants as attributes of lib in their fixed order; 0 when all are
// set, -1 with the Python error pending at the first that fails.
int publish_constants(PyObject *lib);

#endif
