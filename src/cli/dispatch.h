// dispatch.h: the program's whole run from its command line: help requests, or the banner,
// argument echo, mode selection, option collection and one mode run between the start and end
// time lines. Returns the exit status (a mode that fails ends the process through fatal()).
#pragma once

int runTarven(int argc, char** argv);
