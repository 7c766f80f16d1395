// The main of every test binary: runs the tests, then ends the kit's worker threads before the
// process destroys its statics, so no worker meets a destroyed object at exit.

#include <gtest/gtest.h>

#include "kit/foundation/WorkerThreads.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    kit::stopWorkerThreads();
    return status;
}
