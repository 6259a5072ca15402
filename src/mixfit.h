/*
 * Declares mixFit() without parameters, so a caller passes no settings to it.
 */
#pragma once

void mixFit();
