/*
 * Declares genToLetters(), which takes no arguments and hands no result back.
 */
#pragma once

void genToLetters();
