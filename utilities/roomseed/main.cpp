/*
 * Builds the roomseed application from the command-line arguments and returns InitInstance's
 * result as the exit code.
 */
#include "roomseed_app.h"

int main(int argc, char** argv)
{
    CroomseedApp app(argc, argv);
    return app.InitInstance();
}
