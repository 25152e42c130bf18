/*
 * Declares qMain, the console's startup routine, which main calls with its arguments.
 */
#ifndef QMAIN_H
#define QMAIN_H

int qMain(int argc, char *argv[]);

#endif
