/*
 * Declares adToGen, an entry point without arguments or return value.
 */
#pragma once

void adToGen();
