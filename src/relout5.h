/*
 * Declares the global relout5(), which takes nothing and returns nothing.
 */
#pragma once

void relout5();
