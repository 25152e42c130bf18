#include "qmain.h"

// All of the program's work starts in qMain; the entry point only hands over to it.
int main(int argc, char *argv[])
{
    return qMain(argc, argv);
}
