/*
 * Declares the global relout6(), which takes nothing and returns nothing.
 */
#pragma once

void relout6();
