// DIRTRAVERSE as SQLite sees it: the collation callback around the pure
// comparator. It uses no SQLite routine, allocates nothing and copies nothing.
#include "path_core.h"
#include "sql_glue.h"

namespace orvane {

int dirtraverse_collation(void *, int na, const void *a, int nb, const void *b) {
    return dirtraverse_compare(static_cast<const unsigned char *>(a), na > 0 ? std::size_t(na) : 0,
                               static_cast<const unsigned char *>(b), nb > 0 ? std::size_t(nb) : 0);
}

} // namespace orvane
