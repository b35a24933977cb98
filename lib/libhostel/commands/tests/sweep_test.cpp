// Fault sweeps of the commands.
#include <gtest/gtest.h>
