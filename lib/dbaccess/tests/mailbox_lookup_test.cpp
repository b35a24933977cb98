#include "mailbox_testutil.h"
