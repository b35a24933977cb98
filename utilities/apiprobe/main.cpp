/*
 * Builds the application from the command line and returns whatever InitInstance returns.
 */
#include "apiprobe_app.h"

int main(int argc, char** argv)
{
    CapiprobeApp app(argc, argv);
    return app.InitInstance();
}
