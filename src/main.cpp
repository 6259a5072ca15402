// main.cpp: the program: the dispatcher run on the command line.
#include "cli/dispatch.h"

int main(int argc, char** argv) { return runTarven(argc, argv); }
