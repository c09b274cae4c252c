#pragma once

#include "pylon_core/log/debug_print.h"

// The tree and the show disagree (a damaged show, or a record the tree cannot place): the
// check's line is printed and the caller skips the record instead of ending the program.
#define NODE_TREE_CHECK(expr)                                                                                   \
    (static_cast<bool>(expr)                                                                                   \
         ? true                                                                                                \
         : (::Pylon::printErrorLocation("Assert: '" #expr "' is FALSE", __LINE__,                              \
                                        "applications/kel_app/appengine/node_tree_model"),                     \
            false))
